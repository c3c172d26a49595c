// The basic package: the first allocate-and-read of every run (name file,
// discretization, the basic-package file BAS6 with options, boundary array
// and starting heads, then output control, multiplier and zone arrays and the
// parameter-value file), the simulation clock, the clearing of the flow
// equation terms each outer iteration, and the end-of-step output.
//
// Every routine takes the grid number last and restores the grid's shared
// data first (SGWF2BAS7SETPTR), except the allocate-and-read, which creates
// them and saves them at its end.  SGWF2BAS7SAVEPTR, SGWF2BAS7SETPTR and
// GWF2BAS7DEALLOC are declared with the shared data in basic/global.h; output
// control (GWF2BAS7OCREAD) in basic/oc.h.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "basic/global.h"
#include "basic/namefile.h"

namespace pel {

// The two heading lines of the basic-package file (80 characters each,
// blank when absent).
using BasHeadings = std::array<std::string, 2>;

// Called right after the name file has been read, before any other input:
// the run stops there when the name file names a package that cannot run.
using NameFileCheck = void (*)(const Array<int>& PKGUNIT);

// Allocate and read.  `nameunit` is the unit the name file is open on (99);
// `version` (40 characters) and `edition` (10) are printed in the title
// banner; the slots locate the DIS, ZONE, MULT, OC and PVAL files in PKGUNIT;
// `highest_unit` is raised to the largest unit of the name file.
void GWF2BAS7AR(int nameunit, const PkgTypeTable& pkgtype, std::string_view version, int dis_slot, int zone_slot,
                int mult_slot, int& highest_unit, int oc_slot, BasHeadings& headings, int pval_slot,
                std::string_view edition, NameFileCheck after_name_file, int grid);

// The cell arrays of the grid NCOL x NROW x NLAY in `g`, all zero: HNEW,
// HEADSTEP, IBOUND, CONDROW, CONDCOL, CONDLAY, DIAGCOEF, RHSTERM, BUFF, STRT
// and DDREFHEAD; LAYTHKVAR and LAYSTOVAR of NLAY entries, all -1.  The
// allocate-and-read calls it once the discretization is read.
void allocate_cell_arrays(ModelGlobal& g);

// Start of stress period `KPER`: period echo, first step length, PERTIME = 0,
// and from period 2 on the check of the parameter-value file's names.
void GWF2BAS7STPER(int KPER, int grid);

// Start of time step `KSTP` of period `KPER`: DELT, TOTIM, PERTIME and
// HEADSTEP.
void GWF2BAS7AD(int KPER, int KSTP, int grid);

// Start of an outer iteration: DIAGCOEF and RHSTERM cleared.
void GWF2BAS7FORM(int grid);

// End of a solved step: convergence message, heads, drawdown and boundary
// output, the volumetric budget table, the drawdown-reference reset and the
// time summary.  `convflag` is 1 when the step converged; `solve_flag` is
// always 1.  Returns the budget percent discrepancy of the step (1.0E30 when
// the budget was not printed; it may be NaN when the totals overflow).
float GWF2BAS7OUT(int KSTP, int KPER, int convflag, int solve_flag, int grid);

// ---- the clock and the end-of-step output, routine by routine -------------

// The first step length of a period: PERLEN / NSTEPS, or with TSMULT not 1
// the length whose NSTEPS growing steps add up to PERLEN; computed in double
// precision and rounded.
float first_step_length(float perlen, int nsteps, float tsmult);

// Heads and drawdown of the step into BUFF, printed and saved as IOFLG and
// the save settings ask; `printed` is set to 1 when a layer or cross section
// is printed.
void SGWF2BAS7HEADOUT(int KSTP, int KPER, int& printed);
void SGWF2BAS7DDOUT(int KSTP, int KPER, int& printed);
// IBOUND saved as text on IBNDSAVUNIT for the layers IOFLG column 5 marks.
void SGWF2BAS7IBOUNDOUT(int KSTP, int KPER);

// The percent discrepancy of a budget table's totals: 100 x difference /
// average in single precision, 0 for a zero average; where 100 x difference
// passes the single range (totals near its end) the ratio is taken in double
// precision and kept within the range.
float budget_percent(float total_in, float total_out);

// The volumetric budget table of rows 1 .. nbudterm-1 to listing unit
// `iout`; returns the percent discrepancy of the rates (0 for an empty table,
// which prints nothing).
float SGWF2BAS7BUDTABLE(int nbudterm, const Array<std::string>& budname, const Array<float>& budvalue, int KSTP,
                        int KPER, int iout);

// The time summary of DELT, PERTIME and TOTIM in the model's time unit.
void SGWF2BAS7TIMESUM(int KSTP, int KPER, int timeunit, float delt, float pertime, float totim, int iout);

// The cross-section block of a cell array under XSECTION (the grid has one
// row): row 1 of every layer, NCOL x NLAY values from cell (1,1,1).
template <class T>
std::span<T> xsec_block(Array<T>& a, const ModelGlobal& g) {
  return a.flat().first(static_cast<std::size_t>(g.NCOL) * static_cast<std::size_t>(g.NLAY));
}

}  // namespace pel
