// Steps of the surface-water routing allocate-and-read, shared by its files.
#pragma once

#include "swr/swr.h"
#include <span>
#include <string>
#include <vector>

#include "util/stop.h"

namespace pel {

class Unit;

// Datasets 4A and 4B, the connection clean-up, the symmetry check, the
// reach groups, the grid checks and the echoes.
void swr_read_reaches(SwrState& s, Unit& in);
// SGWF2SWR7CONNECT: connection lists made ascending and distinct, the
// symmetry check and the connectivity echo; `conn_places` holds the line
// of each reach's dataset 4B record (by reach number), named by a stop.
void SGWF2SWR7CONNECT(SwrState& s, const std::vector<InputPlace>& conn_places);
// SGWF2SWR7RCHGRP: groups by ascending IRGNUM, their reach lists, the
// diffusive-wave and routing-approach checks; their stops name the line of
// the first offending reach's 4A row (`reach_places`) or 4B record.
void SGWF2SWR7RCHGRP(SwrState& s, const std::vector<InputPlace>& reach_places,
                     const std::vector<InputPlace>& conn_places);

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

// The exchange layers of reach n from its elevations: KRCH when it is 1 or
// more, else the layers holding its top and bottom (an elevation above the
// model top takes layer 1, one below the bottom NLAY, one inside a confining
// bed the layer above the bed); a whole-cell reach needs KRCH.
void swr_reach_layers(SwrReach& rc, int n);
// The reaches and their structures lowered by the subsidence of the current
// step (`subinc`: one increment a cell, NCOL x NROW x NLAY, positive down;
// a reach takes that of its cell in layer LAYSTR), their exchange layers
// found again and the rating tables of the groups that moved rebuilt; the
// table of the adjustment when ISWRPRT is positive.  No routine of a run
// calls it: the routing offers it to a subsidence package.
void SGWF2SWR7SUBSIDE(SwrState& s, std::span<const float> subinc);

// Items 12 and 13: the structures of the listed reaches, their operation
// rules, series links and stream couplings, the group totals, the checks and
// the tables.
void swr_read_structures(SwrState& s, Unit& in);

// A table column y read at abscissa v of the ascending column x: flat below
// the table, along the last segment above it, linear between (slope 0 over
// a segment of no width; a one-point table is flat).  Every rating-table
// read of the routing uses it.
double SGWF2SWR7DINTERP(std::span<const double> x, std::span<const double> y, double v);
// The reach volume at stage h from its rating table.
double swr_reach_volume(const SwrReach& rc, double h);
// A budget value as a 17-character text: 1PE17.4 for magnitudes of
// 9.99999E11 and above or below 0.1 (0 excluded), else F17.4.
std::string SGWF2SWR7NUMTEXT(float value);
// Time-weighted mean stage over [t0, t1] from the stages of the kswr
// sub-steps (their end times and lengths); a sub-step ending after t1 does
// not count.  No sub-step ending inside the interval: `stage_now`.
double SGWF2SWR7STGAVG(std::span<const double> stage, std::span<const double> tend, std::span<const double> dt,
                       int kswr, double t0, double t1, double stage_now);
// The value of a series for the window [t0, t1] of a routing sub-step by its
// sampling rule (1 the entry in force at t1, 2 the time-weighted mean of the
// entries' steps, 3 interpolated at t1), kept in TABVALNOW; the search
// starts at ITABPOS and never reads past the last entry, whose value holds
// beyond it.
double swr_series_value(SwrSeries& sr, float t0, float t1);
// The series-driven values of structures for a sub-step's window.
void SSWR_GET_STRGATE(SwrState& s, float t0, float t1);
// Rainfall, evaporation, lateral inflow and specified stages of the reaches
// that series name, for a sub-step's window.
void SSWR_GET_TABVALS(SwrState& s, float t0, float t1);
// Every group at the stage of its downstream reach, with the reach and
// group volumes there.
void SGWF2SWR7GRPVOLSET(SwrState& s);
// The group stage that holds volume `vstar` (bisection between the lowest
// and highest tabulated stages); `converged` false when no stage in that
// range holds it.
double SGWF2SWR7GRPSTAGE(const SwrState& s, const SwrGroup& g, double vstar, bool* converged = nullptr);
// Group classes from the reaches' boundary types; a group that mixes them
// stops the run.
void swr_classify_groups(SwrState& s);
// Downstream reach of every group and the tilted-pool offsets from the
// current stages with the listed ones in their place.
void swr_downstream_and_offsets(SwrState& s, const std::vector<int>& list, const std::vector<double>& value);
void swr_list_offsets(const SwrState& s);
// Group rating tables of the groups flagged this period, and their listing.
void SGWF2SWR7GRPRATING(SwrState& s);
void swr_list_group_ratings(const SwrState& s);
// Start-of-period volume check: the members of a flagged group put on one
// group stage that holds their volume; a warning when the volume changes.
void SGWF2SWR7VOLCHECK(SwrState& s);
// Group connection lists, structure-controlled connections and (in a period
// that reads boundary types) the compressed-row layout of the group matrix
// with its storage.
void SGWF2SWR7RCM(SwrState& s);
// The layout and what follows the last item of a period: operating
// connections, first-period group stages, the volume check.
void swr_prepare_groups(SwrState& s, int kper);

// The routing-step limit (RTMAX against every aquifer step), MXRTSTEP,
// MXRTPRN and the storage they size.
void swr_routing_step_limit(SwrState& s);
// SWRHK from the flow-property package, and BCF6's layer-type rule.
void swr_flow_package_checks(SwrState& s, int iubcf, int iulpf, int iuhuf, int iuupw);

}  // namespace pel
