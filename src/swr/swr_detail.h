// Steps of the surface-water routing allocate-and-read, shared by its files.
#pragma once

#include "swr/swr.h"
#include <vector>

#include "util/stop.h"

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

// Datasets 4C and 4D (under USE_TABFILES): the tabular items, their files
// and the stage files of SWRSTAGE items.
void swr_read_tabular(SwrState& s, Unit& in);
// One tabular file into `series` (ITABINTERP already set): the points from
// the last one before time 0 to the first one after `tend`.  `item` is the
// 4D line naming the file.
void SGWF2SWR7READTAB(int iu, float tend, SwrSeries& series, const InputPlace& item);
// Datasets 4E and 4F (under SAVE_SWROBSERVATIONS): the observations.
void swr_read_observations(SwrState& s, Unit& in);

// The reach's geometry and rating table from a geometry record (the point
// table: NGEOPTS rows of 5 values).
void SGWF2SWR7RCHRATING(SwrState& s, int reach, int igeotype, int igcndop, int ngeopts, double gmanning,
                        double gwidth, double gbelev, double gsslope, double gcnd, double glk, double gcndln,
                        double getextd, const std::vector<double>& pts);

// Items 12 and 13: the structures of the listed reaches, their operation
// rules, series links and stream couplings, the group totals, the checks and
// the tables.
void swr_read_structures(SwrState& s, Unit& in);

// The routing-step limit (RTMAX against every aquifer step), MXRTSTEP,
// MXRTPRN and the storage they size.
void swr_routing_step_limit(SwrState& s);
// SWRHK from the flow-property package, and BCF6's layer-type rule.
void swr_flow_package_checks(SwrState& s, int iubcf, int iulpf, int iuhuf, int iuupw);

}  // namespace pel
