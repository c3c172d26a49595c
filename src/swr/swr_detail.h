// Steps of the surface-water routing allocate-and-read, shared by its files.
#pragma once

#include "swr/swr.h"

namespace pel {

class Unit;

// Datasets 4A and 4B, the connection clean-up, the symmetry check, the
// reach groups, the grid checks and the echoes.
void swr_read_reaches(SwrState& s, Unit& in);
// SGWF2SWR7CONNECT: connection lists made ascending and distinct, the
// symmetry check and the connectivity echo.
void SGWF2SWR7CONNECT(SwrState& s);
// SGWF2SWR7RCHGRP: groups by ascending IRGNUM, their reach lists, the
// diffusive-wave and routing-approach checks.
void SGWF2SWR7RCHGRP(SwrState& s);

// The routing-step limit (RTMAX against every aquifer step), MXRTSTEP,
// MXRTPRN and the storage they size.
void swr_routing_step_limit(SwrState& s);
// SWRHK from the flow-property package, and BCF6's layer-type rule.
void swr_flow_package_checks(SwrState& s, int iubcf, int iulpf, int iuhuf, int iuupw);

}  // namespace pel
