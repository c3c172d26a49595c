// VOV2 allocate and read: the VOV2 file, dataset by dataset, its listing
// echo and every check against the grid and the flow-property package.
//
// Every dataset, a line of items or an array, is found by one rule: lines
// whose first non-blank characters are "#", "!" or "//" are comments (a "#"
// line is echoed to the listing), a blank line where a dataset is due is an
// error, and no line so found may be longer than 200 characters (the run
// stops there, never cuts it; the values of an INTERNAL array are the array
// reader's, on lines of any length).  A numeric item missing at the end of
// a line reads as 0.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "basic/global.h"
#include "flow/bcf.h"
#include "flow/huf.h"
#include "flow/lpf.h"
#include "flow/upw.h"
#include "swi/vov2.h"
#include "swi/vov2_detail.h"
#include "util/arrayread.h"
#include "util/fformat.h"
#include "util/memory.h"
#include "util/stop.h"
#include "util/units.h"
#include "util/words.h"

namespace pel {
namespace {

// Compared with the length after rtrim, so blanks at the end of a line do not count. It is also
// the width to which next_dataset_line pads a short line.
constexpr std::size_t kVov2LineLength = 200;
constexpr const char* kRule52 = "1X,52(\"-\")";

enum class LineKind { data, comment, blank };

// Looks no further than the first character that is not a blank, tab or carriage return, plus the
// next one for "//". The blank case is settled first, so rest[0] exists below.
LineKind classify(std::string_view line) {
  const std::size_t p = line.find_first_not_of(" \t\r");
  if (p == std::string_view::npos) return LineKind::blank;
  const std::string_view rest = line.substr(p);
  if (rest[0] == '#' || rest[0] == '!' || rest.starts_with("//")) return LineKind::comment;
  return LineKind::data;
}

// The next data line of the VOV2 file for `what`, in `line` (padded to 200
// characters and one blank past them for the word reader); with `for_array` the unit is stepped back
// so that the array reader reads the line itself.
void next_dataset_line(Unit& u, int iout, std::string& line, std::string_view what, bool for_array) {
  // The loop goes round once for each comment line and is left at the first data line.
  for (;;) {
    if (!u.read_line(line)) {
      const std::string text = fstr("1X,A,/,1X,A", "COULD NOT READ FROM UNIT Iu",
                                    input_message(place_of(u), std::string("VOV2 ") + std::string(what) + " expected",
                                                  kEndOfFile));
      keep_error_text(text);
      fwrite_unit(units().output(iout), text);
      USTOPMSG("COULD NOT READ FROM UNIT Iu", kExitInputError);
    }
    // The carriage return of a CR LF line end goes before anything else, so that it can neither
    // count in the length nor stay on the last word.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Tested before the line is classified, so a comment of 201 characters stops the run just as a
    // data line does.
    if (rtrim(line).size() > kVov2LineLength)
      stop_input(place_of(u), "VOV2 lines must be at most 200 characters long",
                 std::to_string(rtrim(line).size()) + " characters");
    switch (classify(line)) {
      case LineKind::comment:
        if (line.find_first_not_of(" \t") != std::string::npos && trim(line).front() == '#')
          fput(units().output(iout), "1X,A", rtrim(line));
        continue;
      case LineKind::blank:
        stop_input(place_of(u), std::string("VOV2 ") + std::string(what) + " expected", "a blank line");
      // This break leaves only the switch and goes on to the code below it; the continue of the
      // comment case goes to the next turn of the loop.
      case LineKind::data: break;
    }
    // Only the data line is given back. The comments before it stay consumed, so an array reader
    // that knows nothing of them starts on the right line.
    if (for_array) {
      u.backspace();
    } else {
      // one blank past the last column, the word reader's end of the line,
      // so a word ending in column 200 is read whole
      line.resize(std::max(line.size(), kVov2LineLength) + 1, ' ');
    }
    return;
  }
}

// Listing lines (each as fstr made them) and then the stop with `screen`.
[[noreturn]] void stop_lines(Unit& out, const std::string& lines, std::string_view screen) {
  // The full text goes to the kept error text and the listing before the stop, since nothing after
  // USTOPMSG runs; the screen gets the short form.
  keep_error_text(lines);
  fwrite_unit(out, lines);
  USTOPMSG(screen, kExitInputError);
}

// Every number but 1 gives the PCG name, so the echo of dataset 2A may call this only after
// NSOLVER has been checked. The leading blanks line the two names up on the right.
const char* solver_name(int n) {
  return n == 1 ? "                     DIRECT SOLVER (DE4)" : " PRECONDITIONED CONJUGATE GRADIENT (PCG)";
}

// ALPHA or BETA outside (0, 1].
void check_fraction(Unit& out, float v, const char* name, const char* screen, const InputPlace& where) {
  // Written as a test for good values so that NaN, for which both comparisons are false, goes on
  // to the stop. 1.0 passes and 0.0 does not.
  if (v > 0.0f && v <= 1.0f) return;
  stop_lines(out,
             fstr("/,/,1X,\"VOV2 ERROR:\",1X,A,1X,\"(\",G10.3,\")\",1X,A,A,/,1X,A", name, v,
                  "MUST BE GREATER THAN 0.0 AND LESS THAN OR ", "EQUAL TO 1.0", " at " + place_text(where)),
             screen);
}

// The layer types of the flow package, and which package it is.
Vov2Flow layer_types(Vov2& d, Unit& out, int iunitbcf, int iunitlpf, int iunithuf, int iunitupw, int nlay) {
  // All layers start as 0, and the HUF branch leaves them so. The first package with a positive
  // unit, in the order BCF, LPF, HUF, UPW, decides the result.
  d.LAYCONV.assign(static_cast<std::size_t>(nlay), 0);
  if (iunitbcf > 0) {
    const BcfData& b = BCFDATA.get();
    // LAYCON 1 and 3 give 1; 0 and 2 both give 0.
    for (int k = 1; k <= nlay; ++k) d.LAYCONV[k - 1] = (b.LAYCON(k) == 1 || b.LAYCON(k) == 3) ? 1 : 0;
    return Vov2Flow::bcf;
  }
  if (iunitlpf > 0) {
    const LpfData& l = LPFDATA.get();
    // Any value but 0 counts, so a negative LAYTYP gives 1 as well.
    for (int k = 1; k <= nlay; ++k) d.LAYCONV[k - 1] = l.LAYTYP(k) != 0 ? 1 : 0;
    return Vov2Flow::lpf;
  }
  if (iunithuf > 0) {
    const HufData& h = HUFDATA.get();
    // Unlike the other packages, HUF may have no convertible layer at all: the first one found
    // ends the run, so LAYCONV can stay at its zeros.
    for (int k = 1; k <= nlay; ++k)
      if (h.LTHUF(k) != 0)
        stop_lines(out, fstr("A", "CONVERTIBLE HUF LAYER INCONSISTENT WITH VOV2"),
                   "CONVERTIBLE HUF LAYER INCONSISTENT WITH VOV2");
    return Vov2Flow::huf;
  }
  if (iunitupw > 0) {
    const UpwData& w = upw();
    for (int k = 1; k <= nlay; ++k) d.LAYCONV[k - 1] = w.LAYTYP(k) != 0 ? 1 : 0;
    return Vov2Flow::upw;
  }
  // Reached when none of the four units is positive. stop_lines does not return, so no value is
  // needed here.
  stop_lines(out, fstr("A", "FLOW PACKAGE SPECIFIED INCONSISTENT WITH VOV2"),
             "FLOW PACKAGE SPECIFIED INCONSISTENT WITH VOV2");
}

}  // namespace

void SGWF2VOV2SAVEPTR(int grid) { VOV2DATA.save(grid); }
// GWF2VOV2FORM calls this before it takes vov2(), so the grid must have been saved by GWF2VOV2AR
// first.
void SGWF2VOV2SETPTR(int grid) { VOV2DATA.restore(grid); }

// The order follows the file, and later steps lean on earlier ones: NSRF sizes the arrays, the
// arrays must exist before datasets 4 to 7 fill them, and the ADAPTIVE keyword decides whether a
// dataset 3B is read. The grid (BOTELEV, IBOUND, NSTEPS) and the flow package's layer types must
// be in place before the call. An input error stops the run, so the record is saved for its grid
// only when everything has passed.
void GWF2VOV2AR(int IN, int IUNITBCF, int IUNITLPF, int IUNITHUF, int IUNITUPW, int GRIDNUM) {
  ModelGlobal& g = gbl();
  const int iout = g.LISTUNIT;
  Unit& out = units().output(iout);
  Unit& u = input_unit(IN, {}, "VOV2 input");
  Vov2& d = VOV2DATA.create();
  std::string line;

  // 1. Banner.
  fput(out, "/,/,1X,\"VOV2 -- SWI PACKAGE, VERSION 2.0.0, 07/22/2013\",/,1X,50(\"-\"),/,"
            "1X,\"VOV2 INPUT READ FROM UNIT\",I3,/,/", IN);

  // 2. Dataset 1 and its keywords.
  next_dataset_line(u, iout, line, "dataset 1", false);
  // Overwritten at datasets 2A, 2B and 3A, so a check must use it before the next of these is
  // read, or keep a copy.
  InputPlace where = place_of(u);
  {
    WordReader w(line, IN, iout);
    d.NSRF = w.next_int();
    d.ISTRAT = w.next_int();
    d.NOBS = w.next_int();
    d.ISWIZT = w.next_int();
    d.ISWICB = w.next_int();
    d.ISWIOBS = w.next_int();
    // Keywords may come in any order, and the list ends at the end of the line or at a "0":
    // "FSSSOPT ADAPTIVE" sets both, "0 ADAPTIVE" sets neither. An unknown word is only reported in
    // the listing.
    for (;;) {
      const std::string_view kw = w.next_upper();
      if (kw.empty() || kw == "0") break;
      if (kw == "ADAPTIVE")
        d.adaptive_keyword = true;
      else if (kw == "FSSSOPT")
        d.FSSSOPT = 1;
      else
        fput(out, "1X,\"UNRECOGNIZED KEYWORD:\",1X,A", kw);
    }
  }
  // Must come before NZONES is used as an array size.
  if (d.NSRF < 1)
    stop_lines(out, fstr("/,/,1X,A,A,/,1X,A", "VOV2 ERROR: ", "THE TOTAL NUMBER OF SURFACES LESS THAN 1",
                         " at " + place_text(where)),
               "VOV2 ERROR: NUMBER OF SURFACES LESS THAN 1");
  // A surface number is written in two columns of the output labels.
  if (d.NSRF > kVov2MaxSurfaces)
    stop_input(where, "VOV2 NSRF, the number of zeta surfaces, must be at most " + std::to_string(kVov2MaxSurfaces),
               std::to_string(d.NSRF));
  if (d.ISTRAT != 0 && d.ISTRAT != 1)
    stop_input(where, "VOV2 ISTRAT must be 0 (variable density) or 1 (stratified flow)", std::to_string(d.ISTRAT));
  // A negative count is taken as no observations, so dataset 8 is not read.
  if (d.NOBS < 0) d.NOBS = 0;
  // Surfaces lie between zones. With NSRF 2 there are 3 zones, and ZETA has 4 planes: plane 1 is
  // the upper limit of zone 1, planes 2 and 3 are the surfaces read from the file, and plane 4 is
  // the lower limit of zone 3.
  d.NZONES = d.NSRF + 1;
  d.NLAYZETA = 1;

  // 3. Echo of dataset 1.
  fput(out, "/,/,1X,\"VOV2 DATASET 1\"");
  fput(out, kRule52);
  fput(out, "1X,A,1X,I5", "NUMBER OF SURFACES (NSRF):                    ", d.NSRF);
  fput(out, "1X,A,1X,I5", "TOTAL NUMBER OF ZONES:                        ", d.NZONES);
  fput(out, "1X,A,1X,I5", "DENSITY DISTRIBUTION OPTION (ISTRAT):         ", d.ISTRAT);
  fput(out, "1X,A,/,1X,A", "  VARIABLE DENSITY FLOW -- ISTRAT = 0", "  STRATIFIED FLOW       -- ISTRAT = 1");
  fput(out, "1X,A,1X,I5", "NUMBER OF SWI OBSERVATIONS (NOBS):            ", d.NOBS);
  fput(out, "1X,A,1X,I5", "ZETA OUTPUT FILE UNIT NUMBER (ISWIZT):        ", d.ISWIZT);
  fput(out, "1X,A,1X,I5", "BUDGET OUTPUT FILE UNIT NUMBER (ISWICB):      ", d.ISWICB);
  fput(out, "1X,A,1X,I5", "OBSERVATION OUTPUT FILE UNIT NUMBER (ISWIOBS):", d.ISWIOBS);
  fput(out, kRule52);
  if (d.FSSSOPT != 0 || d.adaptive_keyword) {
    fput(out, "/,/,1X,\"VOV2 DATASET 1 KEYWORD OPTIONS\"");
    fput(out, kRule52);
    if (d.FSSSOPT != 0) fput(out, "1X,A50", "DEBUG OPTION - ADDITION DATA DURING TIP/TOE     ");
    if (d.adaptive_keyword) fput(out, "1X,A50", "VOV2 ADAPTIVE TIME STEP OPTION (ADAPTIVE)       ");
    fput(out, kRule52);
  }
  // Called after the echo, so that the listing already shows the unit numbers if the run ends
  // here.
  vov2_check_output_units(d, where);

  // 4. Dataset 2A.
  next_dataset_line(u, iout, line, "dataset 2A", false);
  where = place_of(u);
  // Kept apart because the storage check for DE4 near the end names this line, and by then the
  // other copy has moved on to a later dataset.
  const InputPlace where2a = where;
  {
    WordReader w(line, IN, iout);
    d.NSOLVER = w.next_int();
    d.IPRSOL = w.next_int();
    d.MUTSOL = w.next_int();
  }
  // The rest of the routine has just two cases, dataset 2B for 2 and the DE4 record for 1, so no
  // other value may get past here.
  if (d.NSOLVER != 1 && d.NSOLVER != 2) {
    std::string t = fstr("/,/,1X,\"VOV2 DATASET 2A\",/,1X,52(\"-\"),/,1X,A", "ERROR SPECIFYING NSOLVER - VALID VALUES ARE");
    for (int n = 1; n <= 2; ++n) t += fstr("1X,I2,1X,\"=\",A", n, solver_name(n));
    t += fstr("1X,A", " at " + place_text(where) + ", NSOLVER " + std::to_string(d.NSOLVER));
    stop_lines(out, t, "VOV2 ERROR: INVALID NSOLVER SPECIFIED");
  }
  // This and the MUTSOL line below replace values out of range without a message. They stand
  // before the echo, so the listing shows the values in use: IPRSOL 0 is echoed as 999, MUTSOL 7
  // as 0.
  if (d.IPRSOL < 1) d.IPRSOL = 999;
  if (d.MUTSOL < 0 || d.MUTSOL > 3) d.MUTSOL = 0;
  fput(out, "/,/,1X,\"VOV2 DATASET 2A\"");
  fput(out, kRule52);
  fput(out, "1X,A,1X,I5", "SOLVER (NSOLVER):                             ", d.NSOLVER);
  fput(out, "1X,A,1X,A", "  SOLVER =", solver_name(d.NSOLVER));
  fput(out, "1X,A,1X,I5", "SOLVER PRINTOUT INTERVAL (IPRSOL):            ", d.IPRSOL);
  fput(out, "1X,A,1X,I5", "SOLVER OUTPUT FLAG (MUTSOL):                  ", d.MUTSOL);
  fput(out, "1X,A,/,1X,A,/,1X,A,/,1X,A", "  0 = PRINTING EVERY ITERATION", "  1 = LIMITED (TOTAL NUMBER OF ITERATIONS)",
       "  2 = NO PRINTING", "  3 = ONLY IF CONVERGENCE FAILS");
  fput(out, kRule52);

  // 5. The solver records; dataset 2B for PCG.
  const int ncol = g.NCOL, nrow = g.NROW, nlay = g.NLAY;
  // Cells of one layer. The arrays of the zeta solve have this size, those kept for the whole grid
  // have ncells. The factors are widened before they are multiplied, so the product is not formed
  // in int.
  const std::size_t plane = static_cast<std::size_t>(ncol) * static_cast<std::size_t>(nrow);
  const std::size_t ncells = plane * static_cast<std::size_t>(nlay);
  Vov2PcgCtrl& pc = d.ZPCGCTRL;
  pc.ctl.IHCOFADD = 1;
  if (d.NSOLVER == 2) {
    next_dataset_line(u, iout, line, "dataset 2B", false);
    where = place_of(u);
    WordReader w(line, IN, iout);
    // Each call takes the next item of the line, so these statements must stay in the order of the
    // items in the file.
    pc.MXITER = w.next_int();
    pc.ctl.ITER1 = w.next_int();
    pc.ctl.NPCOND = w.next_int();
    pc.ctl.PCGHDCLOSE = w.next_real();
    pc.ctl.RCLOSE = w.next_real();
    pc.ctl.RELAX = w.next_real();
    pc.ctl.NBPOL = w.next_int();
    const float damp = w.next_real();
    // The sign says whether a second damping item follows. A line ending in 0.5 gives 0.5 for
    // both; one ending in -0.5 0.8 gives 0.5 and 0.8. After -0.5 alone DAMPPCGT reads as 0, which
    // the check below refuses.
    pc.ctl.DAMPPCG = std::fabs(damp);
    pc.ctl.DAMPPCGT = damp < 0.0f ? w.next_real() : pc.ctl.DAMPPCG;
    fput(out, "/,/,1X,\"VOV2 DATASET 2B\",/,1X,\"PRECONDITIONED CONJUGATE GRADIENT PARAMETERS\"");
    fput(out, kRule52);
    fput(out, "1X,A,1X,I5", "MAXIMUM NUMBER OF CALLS TO PCG (MXITER):      ", pc.MXITER);
    fput(out, "1X,A,1X,I5", "MAXIMUM ITERATIONS PER CALL TO PCG (ITER1):   ", pc.ctl.ITER1);
    fput(out, "1X,A,1X,I5", "MATRIX PRECONDITIONING TYPE (NPCOND):         ", pc.ctl.NPCOND);
    fput(out, "1X,A,/,1X,A", "  1 = MODIFIED INCOMPLETE CHOLESKY", "  2 = NEUMAN POLYNOMIAL - THE MATRIX WILL BE SCALED");
    fput(out, "1X,A,1X,G15.5", "ZETA CLOSURE CRITERION (ZCLOSE):    ", pc.ctl.PCGHDCLOSE);
    fput(out, "1X,A,1X,G15.5", "RESIDUAL CLOSURE CRITERION (RCLOSE):", pc.ctl.RCLOSE);
    fput(out, "1X,A,1X,G15.5", "RELAXATION FACTOR (RELAX):          ", pc.ctl.RELAX);
    fput(out, "1X,A", "  ONLY USED WITH NPCOND = 1");
    fput(out, "1X,A,1X,I5", "POLYNOMIAL PRECONDITIONER PARAMETER (NBPOL):  ", pc.ctl.NBPOL);
    fput(out, "1X,A", "  INTERNALLY CALCULATED IF NPCOND.NE.2");
    fput(out, "1X,A,1X,G15.5", "STEADY-STATE DAMPING (DAMPPCG):     ", pc.ctl.DAMPPCG);
    fput(out, "1X,A,1X,G15.5", "TRANSIENT DAMPING (DAMPPCGT):       ", pc.ctl.DAMPPCGT);
    fput(out, kRule52);
    // Values the solve cannot work with.
    if (pc.MXITER < 1)
      stop_input(where, "VOV2 MXITER, the calls of the PCG solve per surface, must be at least 1",
                 std::to_string(pc.MXITER));
    if (pc.ctl.ITER1 < 1)
      stop_input(where, "VOV2 ITER1, the inner iterations per call, must be at least 1", std::to_string(pc.ctl.ITER1));
    // Formed in 64 bits because the count is passed on as an int: 100000 calls of 30000 iterations
    // make 3000000000, more than the 2147483647 an int32 holds.
    const std::int64_t nrec = std::int64_t{pc.MXITER} * pc.ctl.ITER1;
    if (nrec > std::numeric_limits<std::int32_t>::max())
      stop_input(where, "VOV2 MXITER x ITER1 must be at most " + std::to_string(std::numeric_limits<std::int32_t>::max()),
                 std::to_string(nrec));
    // The negated comparison refuses NaN as well as 0 and negative values; infinity passes it and
    // needs the second test.
    const auto positive = [&](float v, const char* what) {
      if (!(v > 0.0f) || !std::isfinite(v))
        stop_input(where, std::string("VOV2 ") + what + " must be a number greater than 0", value_text(v));
    };
    positive(pc.ctl.PCGHDCLOSE, "ZCLOSE");
    positive(pc.ctl.RCLOSE, "RCLOSE");
    positive(pc.ctl.DAMPPCG, "DAMPPCG");
    positive(pc.ctl.DAMPPCGT, "DAMPPCGT");
    // RELAX need only be finite; 0 and negative values are accepted.
    if (!std::isfinite(pc.ctl.RELAX)) stop_input(where, "VOV2 RELAX must be a finite number", value_text(pc.ctl.RELAX));
    // The solve keeps a record of every inner iteration of a call sequence
    // (the largest change and residual and their cells): 36 bytes each.
    const double record_bytes = 36.0 * static_cast<double>(nrec) + 60.0 * static_cast<double>(plane);
    // Asked before the allocation, so that too large a request ends with a message that names the
    // input line. For 100 calls of 50 iterations and a layer of 10000 cells the estimate is 180000
    // + 600000 = 780000 bytes.
    if (!fits_in_memory(record_bytes))
      stop_input(where,
                 "VOV2 MXITER x ITER1: the iteration records of the zeta solve (" + gib_text(record_bytes) +
                     " GiB) do not fit in memory",
                 std::to_string(nrec));
    pc.NODES = static_cast<int>(plane);
    // One layer and the full record count: the work arrays serve the solve of a single layer.
    pcg_allocate_work(pc.work, ncol, nrow, 1, pc.ctl.NPCOND, pc.MXITER, static_cast<int>(nrec), "the VOV2 zeta solve");
    pc.resid.assign(plane, 0.0f);
  }

  // 6. The arrays of the data model.
  // The observation records grow as dataset 8 is read: a count larger than
  // the lines the file holds ends at the missing line, not in the allocator.
  d.ZOBSLOC.assign(1, Vov2ObsLoc{});
  const int nz = d.NZONES;
  // Here and below, what belongs to a surface gets nz + 1 planes, so that zone z lies between
  // planes z and z + 1; what belongs to a zone gets nz.
  d.ZETA.allocate(ncells, nz + 1);
  d.SSZ.assign(ncells, 0.0f);
  d.ISOURCE.assign(ncells, 0);
  d.ZBUDCUM = Array<float>::make(2, d.NBDITEMS, nz);
  d.ZBUDCUM.fill(0.0f);
  d.ZBUDRATE = Array<float>::make(2, d.NBDITEMS, nz);
  d.ZBUDRATE.fill(0.0f);
  d.ZBUDTOTA.assign(static_cast<std::size_t>(d.NBDITEMS), 0.0);
  d.ZBUDTOTB.assign(static_cast<std::size_t>(d.NBDITEMS), 0.0);
  d.NUZONE.assign(static_cast<std::size_t>(nz), 0.0f);
  d.NUSRF.assign(static_cast<std::size_t>(nz + 1), 0.0f);
  d.NUDIFF.assign(static_cast<std::size_t>(nz), 0.0f);
  // Stays 0 under stratified flow (ISTRAT 1), where dataset 4 does not set it; the thickness term
  // in density_face then drops out.
  d.NUVAR.assign(static_cast<std::size_t>(nz), 0.0f);
  d.IZETAPOS.allocate(ncells, nz);
  d.RHSSAVE.assign(ncells, 0.0);
  d.ZONECONDROW.allocate(ncells, nz);
  d.ZONECONDCOL.allocate(ncells, nz);
  d.CUMCONDROW.allocate(ncells, nz);
  d.CUMCONDCOL.allocate(ncells, nz);
  for (auto* a : {&d.NUTOP, &d.NUBOT, &d.QLOWDENS, &d.DFLOWROW, &d.DFLOWCOL, &d.SWIADDTOFLF, &d.SWIADDTOFRF,
                  &d.SWIADDTOFFF})
    a->assign(ncells, 0.0f);
  if (d.adaptive_keyword) {
    // GWF2VOV2FORM swaps these with the SWIADDTO arrays when ADPTFLAG is set, so both sets need
    // the same size. Without the keyword, step 8 sets ADPTFLAG to 0 and that swap is not made.
    for (auto* a : {&d.LASTADDTOFLF, &d.LASTADDTOFRF, &d.LASTADDTOFFF}) a->assign(ncells, 0.0f);
  }
  // (also the automatic sub-steps' of a run without ADAPTIVE)
  d.ZBUDSRCW.allocate(ncells, nz);
  d.RHSZETA.allocate(plane, nz);
  d.ZETAOLD.allocate(ncells, nz + 1);
  d.ZETASUBOLD.allocate(ncells, nz + 1);
  d.ZBUDSRFA.allocate(ncells, nz + 1);
  d.ZBUDSRFB.allocate(ncells, nz + 1);
  d.ZBUDSRFC.allocate(ncells, nz + 1);
  d.ZBUDSRFD.allocate(ncells, nz + 1);
  d.ZBUDSRCH.allocate(ncells, nz);
  // One element more than there are zones, because ch_zone_water fills q[1] to q[NZONES]; element
  // 0 is not used there.
  d.zone_water.assign(static_cast<std::size_t>(nz) + 1, 0.0f);
  d.ZSOLVIBND.assign(plane, 0);
  d.ZSOLVHCOF.assign(plane, 0.0);
  d.ZSOLVCR.assign(plane, 0.0f);
  d.ZSOLVCC.assign(plane, 0.0f);
  d.ZSOLVCV.assign(plane, 0.0f);
  d.ZSOLVEX.assign(plane, 0.0);

  // 7. Dataset 3A.
  next_dataset_line(u, iout, line, "dataset 3A", false);
  where = place_of(u);
  {
    WordReader w(line, IN, iout);
    d.TOESLOPE = w.next_real();
    d.TIPSLOPE = w.next_real();
    d.ALPHA = w.next_real_silent();
    // An ALPHA of 0, given or left out, sets both fractions to 0.1, and a BETA on the line is not
    // read: "0.0 0.05" gives 0.1 and 0.1. With any other ALPHA the line must hold BETA too, since
    // an absent one reads as 0 and fails the check below.
    if (d.ALPHA == 0.0f) {
      d.ALPHA = 0.1f;
      d.BETA = 0.1f;
    } else {
      d.BETA = w.next_real();
    }
  }
  check_fraction(out, d.ALPHA, "ALPHA", "VOV2 ERROR: ALPHA OUT OF BOUNDS (0.0,1.0]", where);
  check_fraction(out, d.BETA, "BETA", "VOV2 ERROR: BETA OUT OF BOUNDS (0.0,1.0]", where);
  if (!std::isfinite(d.TOESLOPE) || !std::isfinite(d.TIPSLOPE))
    stop_input(where, "VOV2 TOESLOPE and TIPSLOPE must be finite numbers",
               value_text(d.TOESLOPE) + " " + value_text(d.TIPSLOPE));

  // 8. Adaptive controls, dataset 3B.
  d.NADPTMX = d.NADPTMN = 1;
  // Without dataset 3B these values stay, and a time step is taken whole.
  d.ADPTFCT = 1.0f;
  InputPlace where3b = where;
  if (d.adaptive_keyword) {
    next_dataset_line(u, iout, line, "dataset 3B", false);
    where3b = place_of(u);
    WordReader w(line, IN, iout);
    // The file gives the maximum first, then the minimum.
    d.NADPTMX = w.next_int_silent();
    d.NADPTMN = w.next_int();
    d.ADPTFCT = w.next_real();
    // Together with the tests below this leaves 1 <= NADPTMN <= NADPTMX <= kVov2MaxSubsteps.
    // GWF2VOV2FORM relies on the lower limit, as it divides by IADPT, which starts at NADPTMN.
    if (d.NADPTMN > d.NADPTMX)
      stop_lines(out,
                 fstr("/,/,1X,\"VOV2 ERROR: NADPTMN (\",I10,\")\",1X,\"EXCEEDS NAPTMX (\",I10,\")\",/,1X,A", d.NADPTMN,
                      d.NADPTMX, " at " + place_text(where3b)),
                 "VOV2 ERROR: NADPTMN EXCEEDS NADPTMX");
    // Negated so that NaN is refused too.
    if (!(d.ADPTFCT > 0.0f))
      stop_lines(out,
                 fstr("/,/,1X,\"VOV2 ERROR: ADPTFCT (\",G10.3,\")\",1X,\"MUST BE GREATER THAN ZERO\",/,1X,A", d.ADPTFCT,
                      " at " + place_text(where3b)),
                 "VOV2 ERROR: ADPTFCT MUST BE > ZERO");
    if (d.NADPTMN < 1)
      stop_input(where3b, "VOV2 NADPTMN, the smallest number of sub-steps, must be at least 1",
                 std::to_string(d.NADPTMN));
    // Every sub-step is a zeta solve of every layer: a count past this is a
    // run without end, not a finer step.
    if (d.NADPTMX > kVov2MaxSubsteps)
      stop_input(where3b,
                 "VOV2 NADPTMX, the largest number of sub-steps of a time step, must be at most " +
                     std::to_string(kVov2MaxSubsteps),
                 std::to_string(d.NADPTMX));
  }
  // The first step starts with the fewest sub-steps; GWF2VOV2FORM raises the count when a slope is
  // too steep. The flag and ratio below are the values it sets itself after an accepted sub-step.
  d.IADPT = d.NADPTMN;
  d.SLOPEFLAG = -1;
  d.SLOPERATIO = 1.0f;
  // ADAPTIVE with NADPTMX 1 runs as if the keyword were not there. With NADPTMN and NADPTMX both 4
  // the flag is 1 but the count stays at 4, since GWF2VOV2FORM accepts every sub-step once IADPT
  // equals NADPTMX.
  d.ADPTFLAG = d.NADPTMX > 1 ? 1 : 0;

  // 9. Echo of datasets 3A and 3B; the adaptive-step records.
  fput(out, "/,/,1X,\"VOV2 DATASET 3A\"");
  fput(out, kRule52);
  fput(out, "1X,A,1X,G10.3", "MAXIMUM TOE SURFACE SLOPE (TOESLOPE):    ", d.TOESLOPE);
  fput(out, "1X,A,1X,G10.3", "MAXIMUM TIP SURFACE SLOPE (TIPSLOPE):    ", d.TIPSLOPE);
  fput(out, "1X,A,1X,G10.3", "EXCESS SURFACE SLOPE FRACTION (ALPHA):   ", d.ALPHA);
  fput(out, "1X,A,1X,G10.3", "MINIMUM ZONE THICKNESS FRACTION (BETA):  ", d.BETA);
  fput(out, kRule52);
  if (d.adaptive_keyword) {
    fput(out, "/,/,1X,\"VOV2 DATASET 3B\"");
    fput(out, kRule52);
    fput(out, "1X,A,1X,I5", "MINIMUM SWI SUB-TIME STEPS  (NADPTMN):   ", d.NADPTMN);
    fput(out, "1X,A,1X,I5", "MAXIMUM SWI SUB-TIME STEPS  (NADPTMX):   ", d.NADPTMX);
    fput(out, "1X,A,1X,G10.3", "MAXIMUM ZETA SLOPE FRACTION (ADPTFCT):   ", d.ADPTFCT);
    fput(out, kRule52);
  }
  std::size_t nsteptot = 0;
  // A negative step count adds nothing; converted to size_t as it stands, it would become a huge
  // number.
  for (int p = 1; p <= g.NPER; ++p) nsteptot += static_cast<std::size_t>(std::max(g.NSTEPS(p), 0));
  // One record for each time step of the run when the count can vary, otherwise a single one. At
  // least one is kept, so the record vectors are not empty.
  const std::size_t nrecords = d.ADPTFLAG != 0 ? std::max<std::size_t>(nsteptot, 1) : 1;
  d.ADPTNSUB.assign(nrecords, 0);
  d.ADPTTIME.assign(nrecords, 0.0f);
  d.ADPTREC = 1;

  // 11. Dataset 4: the densities.
  next_dataset_line(u, iout, line, "dataset 4", true);
  // The number of values due differs: nz zone densities for ISTRAT 1, nz + 1 surface densities for
  // ISTRAT 0.
  if (d.ISTRAT == 1) {
    UREAD1DREAL(d.NUZONE, "                  NUZONE", nz, IN, iout);
  } else {
    UREAD1DREAL(d.NUSRF, "                   NUSRF", nz + 1, IN, iout);
    for (std::size_t z = 0; z < static_cast<std::size_t>(nz); ++z) {
      // A zone takes the mean of the densities at its two limits, and NUVAR a sixth of their
      // difference. NUSRF 0, 0.012, 0.024 gives NUZONE 0.006 and 0.018, and NUVAR 0.002 for both
      // zones.
      d.NUZONE[z] = 0.5f * (d.NUSRF[z] + d.NUSRF[z + 1]);
      d.NUVAR[z] = (d.NUSRF[z + 1] - d.NUSRF[z]) / 6.0f;
    }
  }
  for (std::size_t z = 0; z < static_cast<std::size_t>(nz); ++z) {
    // The first entry is the density of zone 1 itself, the others the step from the zone above, so
    // the sum of entries 1 to z is the density of zone z. With zones of 0.006 and 0.018 the
    // entries are 0.006 and 0.012. vov2_zone_conductances uses this when it steps NUTOP and NUBOT
    // over surfaces lying on the top or bottom.
    d.NUDIFF[z] = z == 0 ? d.NUZONE[0] : d.NUZONE[z] - d.NUZONE[z - 1];
    // The difference is tested as well, because two finite values of opposite sign can overflow
    // when subtracted.
    if (!std::isfinite(d.NUZONE[z]) || !std::isfinite(d.NUVAR[z]) || !std::isfinite(d.NUDIFF[z]))
      stop_input(place_of(u), "VOV2 densities of dataset 4 must be finite numbers", value_text(d.NUZONE[z]));
  }

  // 12. Dataset 5: the zeta surfaces, each value kept within its cell.
  const Shape s = g.shape();
  std::vector<float> layer(plane, 0.0f);
  ValuePlaces places;
  for (int srf = 1; srf <= d.NSRF; ++srf) {
    // The extra blank keeps the label equally wide for surfaces of one and two digits.
    std::string label = "        ZETA SURFACE " + std::string(srf < 10 ? " " : "") + std::to_string(srf) + " ";
    // The file gives all layers of one surface before the next surface. Each array is looked for
    // anew, so comment lines may stand before any of them.
    for (int k = 1; k <= nlay; ++k) {
      next_dataset_line(u, iout, line, "dataset 5", true);
      UREAD2DREAL(layer, label, nrow, ncol, k, IN, iout, &places);
      for (int i = 1; i <= nrow; ++i)
        for (int j = 1; j <= ncol; ++j) {
          // Zero-based place in a layer stored row by row: with 10 columns, row 2, column 3 is
          // element 12.
          const std::size_t n = static_cast<std::size_t>(i - 1) * ncol + static_cast<std::size_t>(j - 1);
          const float read = layer[n];
          if (!std::isfinite(read))
            stop_input(places.at(n),
                       "VOV2 zeta surface " + std::to_string(srf) + " of layer " + std::to_string(k) + ", row " +
                           std::to_string(i) + ", column " + std::to_string(j) + " must be a finite number",
                       value_text(read));
          // The top of a layer is the elevation entry just before its own bottom, so the same
          // formula serves the first layer and the layers under it.
          const float top = g.BOTELEV(j, i, g.LAYBOTIDX(k) - 1);
          const float bot = g.BOTELEV(j, i, g.LAYBOTIDX(k));
          // Surface srf goes into plane srf + 1, because plane 1 is the upper limit of zone 1. The
          // finite test above must come first: NaN compares false with both limits.
          d.ZETA(s.at(j, i, k), srf + 1) = vov2_snap_zeta(read, top, bot);
        }
    }
  }

  // 13. Datasets 6 and 7: effective porosity and source zones.
  for (int k = 1; k <= nlay; ++k) {
    next_dataset_line(u, iout, line, "dataset 6", true);
    // The reader fills this layer's part of SSZ in place; layer k starts at element (k - 1) *
    // plane.
    std::span<float> ssz = std::span<float>(d.SSZ).subspan(static_cast<std::size_t>(k - 1) * plane, plane);
    UREAD2DREAL(ssz, "                     SSZ", nrow, ncol, k, IN, iout, &places);
    // The zeta equations and the tip and toe moves divide by SSZ.
    for (int i = 1; i <= nrow; ++i)
      for (int j = 1; j <= ncol; ++j) {
        const std::size_t n = static_cast<std::size_t>(i - 1) * ncol + static_cast<std::size_t>(j - 1);
        // Inactive cells may hold any value, such as 0 or a no-data number.
        if (g.IBOUND(j, i, k) == 0) continue;
        if (!(ssz[n] > 0.0f) || !std::isfinite(ssz[n]))
          stop_input(places.at(n),
                     "VOV2 SSZ must be a number greater than 0 in every cell that is not inactive; " +
                         cell_text(k, i, j),
                     value_text(ssz[n]));
      }
  }
  for (int k = 1; k <= nlay; ++k) {
    next_dataset_line(u, iout, line, "dataset 7", true);
    std::span<int> src = std::span<int>(d.ISOURCE).subspan(static_cast<std::size_t>(k - 1) * plane, plane);
    UREAD2DINT(src, "                 IZONENR", nrow, ncol, k, IN, iout);
  }
  {
    // Bad cells are gathered over the whole grid before the stop, so one run lists them all.
    std::string bad;
    for (int k = 1; k <= nlay; ++k)
      for (int i = 1; i <= nrow; ++i)
        for (int j = 1; j <= ncol; ++j) {
          const int v = d.ISOURCE[s.at(j, i, k)];
          // 0 and both signs are allowed up to the number of zones: with 3 zones, -3 to 3 pass and
          // 4 does not. Inactive cells are tested too.
          if (v >= -nz && v <= nz) continue;
          if (bad.empty()) bad = fstr("/,/,/");
          bad += fstr("1X,\"Invalid ISOURCE value (\",I4,\") at cell (layer,row,col)\",I4,\",\",I4,\",\",I4", v, k,
                      i, j);
        }
    if (!bad.empty()) {
      bad += fstr("A,/,A,1X,I4", "INVALID ISOURCE VALUES SPECIFIED", "MAXIMUM ISOURCE VALUE +/-", nz);
      stop_lines(out, bad, "INVALID ISOURCE VALUES SPECIFIED");
    }
  }

  // 14. Dataset 8: the observations.
  if (d.NOBS >= 1) {
    // Drops the single blank record put in at step 6, which stays only when there are no
    // observations.
    d.ZOBSLOC.clear();
    for (int n = 0; n < d.NOBS; ++n) {
      next_dataset_line(u, iout, line, "dataset 8", false);
      WordReader w(line, IN, iout);
      // The reference holds only until the next emplace_back, which may move the records; it is
      // not used past this turn of the loop.
      Vov2ObsLoc& o = d.ZOBSLOC.emplace_back();
      o.OBSNAM = fixed_width(w.next(), 12);
      o.LAYER = w.next_int();
      o.ROW = w.next_int();
      o.COLUMN = w.next_int();
    }
    fput(out, "/,/,16X,\"VOV2 OBSERVATION LOCATIONS\"");
    fput(out, "1X,A,1X,A,1X,A,1X,A,1X,A", "OBSERVATION", "     LAYER", "       ROW", "    COLUMN", "      OBSNAM");
    fput(out, "1X,58(\"-\")");
    for (int n = 0; n < d.NOBS; ++n) {
      const Vov2ObsLoc& o = d.ZOBSLOC[static_cast<std::size_t>(n)];
      fput(out, "I12,1X,I10,1X,I10,1X,I10,1X,A12", n + 1, o.LAYER, o.ROW, o.COLUMN, rtrim(o.OBSNAM));
    }
    // The heading is written before the tests. Either the bad locations follow it and the run
    // ends, or NONE does.
    fput(out, "/,/,13X,\"VOV2 INVALID OBSERVATION LOCATIONS\"");
    fput(out, "1X,59(\"-\")");
    std::string bad;
    for (int n = 0; n < d.NOBS; ++n) {
      const Vov2ObsLoc& o = d.ZOBSLOC[static_cast<std::size_t>(n)];
      // Adds a line for each index out of range, so one observation can give three. An index left
      // out of the file reads as 0 and is caught here.
      const auto test = [&](int v, const char* what, int hi) {
        if (v >= 1 && v <= hi) return;
        bad += fstr("1X,\"OBSERVATION\",1X,I5,1X,A,1X,I5,1X,\"NOT BETWEEN\",1X,I5,1X,\"AND\",1X,I5", n + 1, what, v, 1,
                    hi);
      };
      test(o.LAYER, "LAYER ", nlay);
      test(o.ROW, "ROW   ", nrow);
      test(o.COLUMN, "COLUMN", ncol);
    }
    if (!bad.empty()) stop_lines(out, bad, "VOV2 ERROR: INVALID OBSERVATION LOCATIONS");
    fput(out, "1X,A", "        NONE");
  }

  // 15. The DE4 record, sized for one layer of NCOL x NROW cells, so that
  // no pattern of active cells can need more storage than it has.
  if (d.NSOLVER == 1) {
    Vov2De4Ctrl& dc = d.ZDE4CTRL;
    dc.NODES = static_cast<int>(plane);
    const De4Direction dir = de4_direction(ncol, nrow, 1);
    // Half the cells rounded up, and the rest for MXLOW: 7 cells give 4 and 3, 10 give 5 and 5,
    // and a single cell 1 and 0.
    dc.ctl.MXUP = (dc.NODES - 1) / 2 + 1;
    dc.ctl.MXLOW = dc.NODES - dc.ctl.MXUP;
    dc.ctl.MXBW = dir.default_mxbw;
    dc.ctl.DIRCODE = dir.code;
    dc.ctl.STENCIL = dir.stencil;
    // Added up in double, because the product of band width and MXLOW can pass the range of an int
    // on a large layer.
    const double bytes = 8.0 * dir.stencil * static_cast<double>(dc.ctl.MXUP) +
                         4.0 * static_cast<double>(dc.ctl.MXBW) * dc.ctl.MXLOW + 12.0 * static_cast<double>(plane);
    if (!fits_in_memory(bytes))
      stop_input(where2a, "VOV2 NSOLVER 1: the DE4 storage of the zeta solve for a layer of " + std::to_string(ncol) +
                            " x " + std::to_string(nrow) + " cells does not fit in memory; give NSOLVER 2 (PCG)",
                 std::to_string(d.NSOLVER));
    // These settings are fixed here, as the file has a line of solver parameters for PCG only.
    dc.ctl.INTITER = 1;
    dc.ctl.IFREQ = 3;
    dc.ctl.ACCEL = 1.0f;
    dc.ctl.HCLOSE = 1.0e-5f;
    // Must follow the settings above, since it takes its sizes from dc.ctl.
    de4_allocate_work(dc.work, dc.ctl, ncol, nrow, 1, 1);
  }

  // 16, 17. Layer types and the storage the zone budget reads.
  d.flow = layer_types(d, out, IUNITBCF, IUNITLPF, IUNITHUF, IUNITUPW, nlay);

  // 18.
  SGWF2VOV2SAVEPTR(GRIDNUM);
}

}  // namespace pel
