#pragma once
// Exchange between a reach and the aquifer cells below it, layer by layer.
// The records of the exchange live in SwrReach::AQLAY (one per model layer:
// head, wetted perimeter, conductance, driving difference, rate from the
// reach into the aquifer) and SwrReach::LAYACT.

namespace pel {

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

}  // namespace pel
