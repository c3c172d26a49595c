#pragma once
// Exchange between a reach and the aquifer cells below it, layer by layer.
// The records of the exchange live in SwrReach::AQLAY (one per model layer:
// head, wetted perimeter, conductance, driving difference, rate from the
// reach into the aquifer) and SwrReach::LAYACT.

namespace pel {

struct SwrState;
struct SwrGroup;

// Net flow into reach r at `stage` with the heads kept at the start of the
// routing of the step (negative: the reach loses water).  Refreshes LAYACT,
// AQLAY and QAQFLOW.
double SGWF2SWR7AQFLOW(int r, double stage);
// The same with the current heads; QAQFLOW is set to 0.
double SGWF2SWR7AQFLOWH(int r, double stage);
// Sub-step-weighted totals of both exchanges for every reach (RCHQAQ).
void SGWF2SWR7QAQCHK();
// Rows 3 and 4 of those totals for one reach.
void SGWF2SWR7QAQINOUT(int r, double& in, double& out);

// The group's exchange term at group stage `stage`: the sum of the net
// flows of its reaches, added to the group's inflow or outflow total; 0 for
// an inactive group.
double SGWF2SWR7GRPQAQ(SwrState& s, SwrGroup& g, double stage);
// End of a routing of the step: the time-averaged exchange of every
// sub-step into the aquifer equations (DIAGCOEF and RHSTERM, the Newton
// correction into the Newton matrix under the Newton solver), and the
// groundwater evapotranspiration of whole-cell reaches.
void swr_exchange_formulate(SwrState& s);

}  // namespace pel
