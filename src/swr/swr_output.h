#pragma once
// Writers of the routing output files, called by the routing budget once
// per solved aquifer time step, each with the stress period and time step.

namespace pel {

void SGWF2SWR7PRGF(int kper, int kstp);  // reach-group flow file
void SGWF2SWR7PSTG(int kper, int kstp);  // stage slots, stage file, stage observations
void SGWF2SWR7PQAQ(int kper, int kstp);  // aquifer-reach flow file, river-package file
void SGWF2SWR7PQM(int kper, int kstp);   // connection-flow file
void SGWF2SWR7PSTR(int kper, int kstp);  // structure-flow file
void SGWF2SWR7POBS(int kper, int kstp);  // routing observation file

}  // namespace pel
