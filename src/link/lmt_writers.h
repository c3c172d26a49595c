// The per-package writers of the link file.  GWF2LMT7OUT calls each one of
// a named package after the budgets of every solved step, with the step
// identification already set in the record writer; each writer fills BUFF
// (the shared work array) for a record before it writes it.
//
// Flow-property writers (lmt_flow.cpp): "THKSAT", "QXX" (NCOL > 1), "QYY"
// (NROW > 1), "QZZ" (NLAY > 1), "STO" (some period transient) and the "CNH"
// list.  A face flow is stored at the cell on the lower-index side, positive
// toward the higher index; storage is positive when water is released; a
// constant-head flow is positive when it leaves the constant-head cell.
// Thickness 1.0E30 marks a no-flow cell, -111.0 a cell of a layer without a
// computed thickness.
//
// Source and sink writers (lmt_sources.cpp): one list record per list
// package and one areal record per recharge or evapotranspiration package,
// with the budget's sign (positive into the aquifer) and rate 0 in a cell
// whose IBOUND is not above 0.
#pragma once

#include "link/lmt.h"

namespace pel {

void SGWF2LMT7BCF(LmtData& d, int KSTP, int KPER, int grid);
void SGWF2LMT7LPF(LmtData& d, int KSTP, int KPER, int grid);
void SGWF2LMT7UPW(LmtData& d, int KSTP, int KPER, int grid);
void SGWF2LMT7HUF(LmtData& d, int KSTP, int KPER, int lvda_unit, int grid);
// The unsaturated-zone writers write nothing: the package links no terms.
void SGWF2LMT7UZF(LmtData& d, int KSTP, int KPER, int grid);
void SGWF2LMT7UZFET(LmtData& d, int KSTP, int KPER, int grid);

void SGWF2LMT7WEL(LmtData& d, int KSTP, int KPER, int grid);
void SGWF2LMT7DRN(LmtData& d, int KSTP, int KPER, int grid);
void SGWF2LMT7RIV(LmtData& d, int KSTP, int KPER, int grid);
void SGWF2LMT7GHB(LmtData& d, int KSTP, int KPER, int grid);
void SGWF2LMT7STR(LmtData& d, int KSTP, int KPER, int grid);
void SGWF2LMT7RES(LmtData& d, int KSTP, int KPER, int grid);
void SGWF2LMT7FHB(LmtData& d, int KSTP, int KPER, int grid);
void SGWF2LMT7MNW1(LmtData& d, int KSTP, int KPER, int grid);
void SGWF2LMT7MNW2(LmtData& d, int KSTP, int KPER, int grid);
void SGWF2LMT7DRT(LmtData& d, int KSTP, int KPER, int grid);
void SGWF2LMT7RCH(LmtData& d, int KSTP, int KPER, int grid);
void SGWF2LMT7EVT(LmtData& d, int KSTP, int KPER, int grid);
void SGWF2LMT7ETS(LmtData& d, int KSTP, int KPER, int grid);

}  // namespace pel
