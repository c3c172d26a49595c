#include "swr/swr_output.h"

namespace pel {

// The output files are not written yet.
void SGWF2SWR7PRGF(int, int) {}
void SGWF2SWR7PSTG(int, int) {}
void SGWF2SWR7PQAQ(int, int) {}
void SGWF2SWR7PQM(int, int) {}
void SGWF2SWR7PSTR(int, int) {}
void SGWF2SWR7POBS(int, int) {}

}  // namespace pel
