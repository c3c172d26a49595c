// The basic package's allocate-and-read and its clock routines.
//
// GWF2BAS7AR creates the shared modules, has the name file and the
// discretization read, then reads the basic-package file (BAS6):
//   1. up to two heading lines starting with "#" (further "#" lines are
//      comments);
//   2. the options line: XSECTION, CHTOCH, FREE, PRINTTIME, STOPERROR value;
//   3. IBOUND, one integer array per layer (one NLAY x NCOL array with
//      XSECTION);
//   4. HNOFLO, the head of no-flow cells (F10.0, or free form with FREE);
//   5. STRT, the starting heads, arranged as IBOUND;
// and sets HNEW from STRT (HNOFLO in no-flow cells).  It then hands over to
// the output-control set-up, the multiplier and zone arrays and the
// parameter-value file, and saves the grid's handles.
//
// GWF2BAS7STPER, GWF2BAS7AD and GWF2BAS7FORM keep the clock (DELT, PERTIME,
// TOTIM), the start-of-step heads HEADSTEP and clear the equation terms.
// The first step length of a period is formed in double precision, and a
// step length that is not a finite positive number (a huge TSMULT^NSTEPS, a
// tiny multiplier that underflows) stops the run rather than stepping with
// DELT = 0.  The end-of-step output is in basout.cpp.
#include "basic/bas.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <string>

#include "basic/dis.h"
#include "basic/global.h"
#include "basic/namefile.h"
#include "basic/oc.h"
#include "util/arrayread.h"
#include "util/blocksums.h"
#include "util/fformat.h"
#include "util/fformat_fields.h"
#include "util/memory.h"
#include "util/record.h"
#include "basic/multzone.h"
#include "basic/params.h"
#include "basic/pval.h"
#include "util/stop.h"
#include "util/threads.h"
#include "util/units.h"
#include "util/words.h"

namespace pel {
namespace {

template <class T>
Array<T> cell_array(const ModelGlobal& g) {
  return made_or_stop(
      grid_listing(), [&] { return Array<T>::make(g.NCOL, g.NROW, g.NLAY); },
      [&] { return "NOT ENOUGH MEMORY FOR THE CELL ARRAYS OF A GRID OF " + std::to_string(g.NCELLS) + " CELLS"; });
}

Unit& bas_unit(const ModelGlobal& g) { return input_unit(g.BASUNIT, {}, "basic package input"); }

// The options line as read, for the note after a stop in the arrays.
struct OptionsLine {
  std::string text;  // without its trailing blanks
  InputPlace at;
  bool any_option = false;  // a word of it was an option
};

// What a stop while the basic package reads an array adds after its
// message: how a control record that starts with no keyword was read (in
// fixed columns, and what its fields held), and, when the options line held
// words but no option word, that it may be the first control record, taken
// for the options line.  A file that omits the options line (FREE among them) has
// its first control record used up as options and its first line of values
// read as a control record: "External unit **** is not open" alone does not
// say so.
struct ArrayNote {
  const OptionsLine* options = nullptr;
  bool integer = true;  // I10,I10,A20,I10; else I10,F10.0,A20,I10
  std::string record;   // the control record about to be read
  InputPlace record_at; // line 0: not known (a file the reader cannot go back in)
};

std::string array_note_text(const void* data) {
  const ArrayNote& n = *static_cast<const ArrayNote*>(data);
  if (n.record_at.line == 0) return {};
  std::string words = n.record + ' ';  // the word parser's blank at the end of the line
  WordReader w(words, InputPlace{}, 0, -1);
  const std::string_view first = w.next_upper();
  if (first == "CONSTANT" || first == "INTERNAL" || first == "EXTERNAL" || first == "OPEN/CLOSE") return {};
  const std::string_view rec = n.record;
  std::size_t pos = 0;
  const std::string_view location = fixed_field(rec, pos, 10);
  const std::string_view constant = fixed_field(rec, pos, 10);
  const std::string_view format = pos < rec.size() ? rec.substr(pos, std::min<std::size_t>(20, rec.size() - pos)) : "";
  pos += 20;
  const std::string_view print = fixed_field(rec, pos, 10);
  std::int32_t locat = 0;
  std::string text = " " + place_text(n.record_at) + " was read as an array control record in fixed columns (" +
                     (n.integer ? "I10,I10,A20,I10" : "I10,F10.0,A20,I10") +
                     "), as it does not start with CONSTANT, INTERNAL, EXTERNAL or OPEN/CLOSE: location " +
                     quoted_text(location);
  if (parse_int_field(location, locat)) text += " (read as " + std::to_string(locat) + ")";
  text += std::string(", ") + (n.integer ? "constant " : "multiplier ") + quoted_text(constant) + ", format " +
          quoted_text(format) + ", print code " + quoted_text(print) + "\n";
  return text;
}

// The explanation that leads such a stop: an options line that holds no
// option word may be the first control record, the options line missing,
// and every message after it a consequence.  A blank options line is the
// options line of a file without options, never a control record taken for
// one.
std::string array_note_lead(const void* data) {
  const ArrayNote& n = *static_cast<const ArrayNote*>(data);
  if (array_note_text(data).empty()) return {};
  if (!n.options || n.options->any_option || n.options->text.empty()) return {};
  return " the options line, " + place_text(n.options->at) +
         ", holds no option word (FREE, XSECTION, CHTOCH, PRINTTIME, STOPERROR): " + quoted_text(n.options->text) +
         "; if it is the first array control record, the options line is missing: put a line with FREE (or a "
         "blank line) before it\n";
}

// The control record the next array read takes, looked at without reading
// it (where the file can go back).
void look_at_next_record(Unit& in, ArrayNote& n) {
  n.record.clear();
  n.record_at = {};
  if (!in.can_return()) return;
  const Unit::LineMark m = in.line_mark();
  std::string line;
  if (in.read_line(line)) {
    n.record = std::string(rtrim(line));
    n.record_at = place_of(in);
  }
  in.return_to(m);
}

// Steps 10-13: heading lines, comment lines and the options line.
void read_headings_and_options(ModelGlobal& g, BasicData& b, BasHeadings& headings, OptionsLine& options) {
  Unit& list = grid_listing();
  Unit& in = bas_unit(g);
  fput(list, "/,/");
  list.write_line("");
  headings = {std::string(80, ' '), std::string(80, ' ')};

  std::string line;
  const auto next_line = [&](const char* what) {
    if (!read_line_fixed(in, line))
      stop_with_spaced_message(grid_listing(), input_message(place_of(in), std::string(what) + " expected", kEndOfFile));
  };
  next_line("the options line");
  if (line[0] == '#') {
    headings[0] = line.substr(0, 80);
    fput(list, "1X,A", headings[0]);
    next_line("the options line");
    if (line[0] == '#') {
      headings[1] = line.substr(0, 80);
      fput(list, "1X,A", headings[1]);
      USKIPCOMMENTS(g.BASUNIT, g.LISTUNIT, line);
    }
  }

  g.XSECFLAG = 0;
  b.CHTOCHFLAG = 0;
  g.FREEFLAG = 0;
  b.PRTTIMEFLAG = 0;
  b.STOPERROR = 0;
  const int last = static_cast<int>(line.size()) - 1;
  options.text = std::string(rtrim(line));
  WordReader words(line, g.BASUNIT, g.LISTUNIT);
  const InputPlace options_line = words.place();
  options.at = options_line;
  while (words.column() <= last) {
    const std::string_view w = words.next_upper();
    if (w == "XSECTION") {
      g.XSECFLAG = 1;
    } else if (w == "CHTOCH") {
      b.CHTOCHFLAG = 1;
    } else if (w == "FREE") {
      g.FREEFLAG = 1;
      fput(list, "1X,\"THE FREE FORMAT OPTION HAS BEEN SELECTED\"");
    } else if (w == "PRINTTIME") {
      b.PRTTIMEFLAG = 1;
      fput(list, "1X,\"THE PRINTTIME OPTION HAS BEEN SELECTED\"");
    } else if (w == "STOPERROR") {
      b.STOPERROR = words.next_real();
      fput(list,
           "1X,\"When solver convergence criteria are not met,\",/,1X,\"execution will continue unless the budget "
           "percent\",/,1X,\"discrepancy is greater than:\",F10.4",
           b.STOPERROR);
    } else {
      continue;  // no option word
    }
    options.any_option = true;
  }
  // A package record read in fixed columns that fails on a line of numbers
  // separated by blanks is then said to be a free-format line without FREE.
  set_fixed_columns_reason(g.FREEFLAG != 0 ? std::string()
                                           : "the options line of the basic package, " + place_text(options_line) +
                                                 ", holds no FREE");
  if (g.XSECFLAG == 1) fput(list, "1X,\"CROSS SECTION OPTION IS SPECIFIED\"");
  if (b.CHTOCHFLAG == 1) fput(list, "1X,\"CALCULATE FLOW BETWEEN ADJACENT CONSTANT-HEAD CELLS\"");
  // The cross-section arrays fill NCOL x NLAY cells; with more rows the rest
  // of the grid would keep no boundary codes and no starting heads.
  if (g.XSECFLAG == 1 && g.NROW != 1)
    stop_with_spaced_message(grid_listing(),
                             input_message(options_line, "the XSECTION option needs a grid of one row (NROW 1)",
                                           "NROW " + std::to_string(g.NROW)));
  // STOPERROR is compared with the absolute budget discrepancy, which no NaN
  // can be compared with.
  if (std::isnan(b.STOPERROR))
    stop_with_spaced_message(grid_listing(),
                             input_message(options_line, "the STOPERROR value must be a number", value_text(b.STOPERROR)));
}

// Steps 14-17: IBOUND, HNOFLO, STRT and the starting heads.
void read_arrays(ModelGlobal& g, BasicData& b, const OptionsLine& options) {
  Unit& list = grid_listing();
  Unit& in = bas_unit(g);
  const std::string_view ibound_label = "          BOUNDARY ARRAY";
  const std::string_view strt_label = "            INITIAL HEAD";
  ArrayNote note_data;
  note_data.options = &options;
  const StopNote note(array_note_text, &note_data, array_note_lead);
  note_data.integer = true;
  if (g.XSECFLAG == 0) {
    for (int k = 1; k <= g.NLAY; ++k) {
      look_at_next_record(in, note_data);
      UREAD2DINT(g.IBOUND.slab(k), ibound_label, g.NROW, g.NCOL, k, g.BASUNIT, g.LISTUNIT);
    }
  } else {
    look_at_next_record(in, note_data);
    UREAD2DINT(xsec_block(g.IBOUND, g), ibound_label, g.NLAY, g.NCOL, -1, g.BASUNIT, g.LISTUNIT);
  }
  note_data.record_at = {};
  // The elevations of the cells the boundary array leaves active; the flow
  // package checks those of the inactive cells that wetting can turn active.
  check_cell_elevations(g, [&g](int j, int i, int k) { return g.IBOUND(j, i, k) != 0; });

  {
    RecordReader r(in, g.FREEFLAG != 0, "(F10.0)");
    r.read(b.HNOFLO);
    r.finish();
  }
  fput(list, "1X,/,1X,\"AQUIFER HEAD WILL BE SET TO \",1P,G12.5,\" AT ALL NO-FLOW NODES (IBOUND=0).\"", b.HNOFLO);

  note_data.integer = false;
  if (g.XSECFLAG == 0) {
    for (int k = 1; k <= g.NLAY; ++k) {
      look_at_next_record(in, note_data);
      UREAD2DREAL(g.STRT.slab(k), strt_label, g.NROW, g.NCOL, k, g.BASUNIT, g.LISTUNIT);
    }
  } else {
    look_at_next_record(in, note_data);
    UREAD2DREAL(xsec_block(g.STRT, g), strt_label, g.NLAY, g.NCOL, -1, g.BASUNIT, g.LISTUNIT);
  }
  note_data.record_at = {};

  const std::span<const float> strt = g.STRT.flat();
  const std::span<const int> ibound = g.IBOUND.flat();
  const std::span<double> hnew = g.HNEW.flat();
  const double hnoflo = b.HNOFLO;
  const std::ptrdiff_t cells = static_cast<std::ptrdiff_t>(hnew.size());
  parallel_ranges(cells, cells, [&](std::ptrdiff_t n0, std::ptrdiff_t n1) {
    for (std::ptrdiff_t n = n0; n < n1; ++n)
      hnew[std::size_t(n)] = ibound[std::size_t(n)] == 0 ? hnoflo : static_cast<double>(strt[std::size_t(n)]);
  });
}

// The step length must be a positive finite number whenever the period has
// a length (a steady-state period may have length 0 and steps of length 0).
void check_delt(int KPER, int KSTP, float delt) {
  const ModelGlobal& g = gbl();
  const float perlen = g.PERLEN(KPER);
  if (std::isfinite(delt) && (delt > 0.0f || (perlen == 0.0f && delt == 0.0f))) return;
  stop_with_spaced_message(
      grid_listing(), "STRESS PERIOD " + std::to_string(KPER) + ", TIME STEP " + std::to_string(KSTP) +
                          ": THE TIME STEP LENGTH (DELT) IS " + value_text(delt) + " FOR PERLEN " + value_text(perlen) +
                          ", NSTEPS " + std::to_string(g.NSTEPS(KPER)) + " AND TSMULT " + value_text(g.TSMULT(KPER)) +
                          "; IT MUST BE A FINITE NUMBER GREATER THAN 0 (CHANGE NSTEPS OR TSMULT)");
}

}  // namespace

float first_step_length(float perlen, int nsteps, float tsmult) {
  // Single precision throughout, the power by repeated squaring of the
  // single-precision multiplier, so that the step lengths are those of the
  // single-precision clock they are added to.
  if (tsmult == 1.0f) return perlen / static_cast<float>(nsteps);
  float power = 1.0f, x = tsmult;
  for (unsigned n = static_cast<unsigned>(nsteps > 0 ? nsteps : 0); n != 0; n >>= 1) {
    if (n & 1u) power *= x;
    if (n > 1u) x *= x;
  }
  return (1.0f - tsmult) * perlen / (1.0f - power);
}

void allocate_cell_arrays(ModelGlobal& g) {
  // DDREFHEAD is STRT until the first DDREFERENCE
  g.HNEW = cell_array<double>(g);
  g.HEADSTEP = cell_array<float>(g);
  g.IBOUND = cell_array<int>(g);
  g.CONDROW = cell_array<float>(g);
  g.CONDCOL = cell_array<float>(g);
  g.CONDLAY = cell_array<float>(g);
  g.DIAGCOEF = cell_array<double>(g);
  g.RHSTERM = cell_array<double>(g);
  g.BUFF = cell_array<float>(g);
  g.STRT = cell_array<float>(g);
  g.DDREFHEAD = g.STRT;
  g.LAYTHKVAR = Array<int>::make(g.NLAY);
  g.LAYSTOVAR = Array<int>::make(g.NLAY);
  g.LAYTHKVAR.fill(-1);
  g.LAYSTOVAR.fill(-1);
}

void GWF2BAS7AR(int nameunit, const PkgTypeTable& pkgtype, std::string_view version, int dis_slot, int zone_slot,
                int mult_slot, int& highest_unit, int oc_slot, BasHeadings& headings, int pval_slot,
                std::string_view edition, NameFileCheck after_name_file, int grid) {
  // 1.-3. the shared modules and the parameter tables
  create_shared_modules();
  ModelGlobal& g = gbl();
  g.MXITER = 1;
  g.PKGUNIT = Array<int>::make(kPkgSlots);
  allocate_param_tables();
  BasicData& b = bas();
  b.DRYHEAD = 1.0e30f;
  b.STOPERROR = 0;

  // 4. the name file
  SGWF2BAS7OPEN(nameunit, g.LISTUNIT, g.PKGUNIT, pkgtype, kPkgSlots, version, g.BASUNIT, highest_unit, edition);
  if (after_name_file) after_name_file(g.PKGUNIT);

  // 5.-6. the package line and the precision report
  Unit& list = units().listing();
  fput(list, "1X,/,1X,\"BAS -- BASIC PACKAGE, VERSION 7, 5/2/2005\",\" INPUT READ FROM UNIT \",I4", g.BASUNIT);
  list.write_line(" ");
  list.write_line(" PELAGOR was compiled using mixed precision");
  list.write_line(" Precision of REAL variables: " + std::to_string(std::numeric_limits<float>::digits10));
  list.write_line(" Precision of DOUBLE PRECISION variables: " +
                  std::to_string(std::numeric_limits<double>::digits10));

  // 8. the discretization
  SGWF2BAS7ARDIS(dis_slot, g.LISTUNIT);

  // 9. the cell arrays
  allocate_cell_arrays(g);

  // 10.-13. headings and options; 14.-17. the arrays and the starting heads
  OptionsLine options;
  read_headings_and_options(g, b, headings, options);
  b.TOTIM = 0;
  read_arrays(g, b, options);

  // 18. output control; 19. multiplier and zone arrays; 20. parameter values
  SGWF2BAS7OCDEFAULT(g.NLAY, g.PKGUNIT(oc_slot), g.LISTUNIT, g.FREEFLAG);
  SGWF2BAS7MULTZONE(g.PKGUNIT(zone_slot), g.PKGUNIT(mult_slot));
  SGWF2BAS7PVAL(pval_slot);

  // 21.
  SGWF2BAS7SAVEPTR(grid);
}

void GWF2BAS7STPER(int KPER, int grid) {
  SGWF2BAS7SETPTR(grid);
  const ModelGlobal& g = gbl();
  BasicData& b = bas();
  Unit& list = grid_listing();
  fput(list,
       "\"1\",/,28X,\"STRESS PERIOD NO. \",I4,\", LENGTH =\",G15.7,/,28X,47(\"-\"),//,30X,\"NUMBER OF TIME STEPS "
       "=\",I6,//,31X,\"MULTIPLIER FOR DELT =\",F10.3",
       KPER, g.PERLEN(KPER), g.NSTEPS(KPER), g.TSMULT(KPER));
  b.DELT = first_step_length(g.PERLEN(KPER), g.NSTEPS(KPER), g.TSMULT(KPER));
  fput(list, "1X,/,28X,\"INITIAL TIME STEP SIZE =\",G15.7", b.DELT);
  check_delt(KPER, 1, b.DELT);
  b.PERTIME = 0;
  // The names of the parameter-value file are checked once, before period 1,
  // by the run itself (SGWF2BAS7PVALCK after every allocate-and-read).
}

void GWF2BAS7AD(int KPER, int KSTP, int grid) {
  SGWF2BAS7SETPTR(grid);
  ModelGlobal& g = gbl();
  BasicData& b = bas();
  if (KSTP != 1) {
    b.DELT = g.TSMULT(KPER) * b.DELT;
    check_delt(KPER, KSTP, b.DELT);
  }
  b.TOTIM = b.TOTIM + b.DELT;
  b.PERTIME = b.PERTIME + b.DELT;
  if (!std::isfinite(b.TOTIM))
    stop_with_spaced_message(
        grid_listing(),
        "STRESS PERIOD " + std::to_string(KPER) + ", TIME STEP " + std::to_string(KSTP) +
            ": THE TOTAL SIMULATION TIME IS NO LONGER A FINITE NUMBER (THE SUM OF THE PERIOD LENGTHS IS TOO LARGE)");
  const std::span<const double> hnew = g.HNEW.flat();
  const std::span<float> hold = g.HEADSTEP.flat();
  const std::ptrdiff_t cells = static_cast<std::ptrdiff_t>(hold.size());
  parallel_ranges(cells, cells, [&](std::ptrdiff_t n0, std::ptrdiff_t n1) {
    for (std::ptrdiff_t n = n0; n < n1; ++n) hold[std::size_t(n)] = static_cast<float>(hnew[std::size_t(n)]);
  });
}

void GWF2BAS7FORM(int grid) {
  SGWF2BAS7SETPTR(grid);
  ModelGlobal& g = gbl();
  const std::span<double> diag = g.DIAGCOEF.flat(), rhs = g.RHSTERM.flat();
  parallel_fill(diag.data(), std::ptrdiff_t(diag.size()), 0.0);
  parallel_fill(rhs.data(), std::ptrdiff_t(rhs.size()), 0.0);
}

}  // namespace pel
