// The basic package's end-of-step output: the convergence-failure message,
// head and drawdown output (print and save), the IBOUND save, the volumetric
// budget table with its percent discrepancy, the drawdown-reference reset and
// the time summary.
//
// Heads and drawdowns are staged in BUFF (single precision) layer by layer,
// then printed to the listing file under the print code of output control
// and saved as binary array records or as text under the save layout.  The
// drawdown reference DDREFHEAD is STRT's storage until output control first
// asks for DDREFERENCE; from then on it is an array of its own.
#include <cmath>
#include <span>
#include <string>

#include "basic/bas.h"
#include "basic/budget.h"
#include "basic/global.h"
#include "util/arrayprint.h"
#include "util/fformat.h"
#include "util/threads.h"
#include "util/units.h"
#include "util/words.h"

namespace pel {
namespace {

// What distinguishes head output from drawdown output.
struct ArrayOutput {
  int print_col, save_col;  // IOFLG columns
  int prtfmt, savunit;
  const std::string& savfmt;
  int savlbl;
  std::string_view label;   // 16 characters
  const char* note;         // save-note layout
};

// Print, then save, the layers (or the cross section) that IOFLG marks; BUFF
// already holds their values.
void print_and_save(const ArrayOutput& o, int KSTP, int KPER, int& printed) {
  ModelGlobal& g = gbl();
  const BasicData& b = bas();
  const int iout = g.LISTUNIT;
  const bool xsec = g.XSECFLAG != 0;
  const int nrows = xsec ? g.NLAY : g.NROW;
  const auto print = [&](std::span<const float> block, int layer) {
    // A negative code: the strip layout under its magnitude (output control
    // bounds the code it reads, so it has one).
    if (o.prtfmt < 0)
      UPRINTSTRIP(block, o.label, KSTP, KPER, g.NCOL, nrows, layer, -o.prtfmt, iout);
    else
      UPRINTWRAP(block, o.label, KSTP, KPER, g.NCOL, nrows, layer, o.prtfmt, iout);
    printed = 1;
  };
  const auto save = [&](std::span<const float> block, int layer) {
    if (rtrim(o.savfmt).empty())
      USAVEARRAYBIN(block, o.label, KSTP, KPER, b.PERTIME, b.TOTIM, g.NCOL, nrows, layer, o.savunit);
    else
      USAVEARRAYFMT(block, o.label, KSTP, KPER, b.PERTIME, b.TOTIM, g.NCOL, nrows, layer, o.savunit, o.savfmt,
                    o.savlbl);
  };

  if (xsec) {
    if (b.IOFLG(1, o.print_col) != 0) print(xsec_block(g.BUFF, g), -1);
  } else {
    for (int k = 1; k <= g.NLAY; ++k)
      if (b.IOFLG(k, o.print_col) != 0) print(g.BUFF.slab(k), k);
  }

  if (o.savunit <= 0) return;
  if (xsec) {
    if (b.IOFLG(1, o.save_col) == 0) return;
    fput(units().output(iout), o.note, o.savunit, KSTP, KPER);
    save(xsec_block(g.BUFF, g), -1);
    return;
  }
  bool noted = false;
  for (int k = 1; k <= g.NLAY; ++k) {
    if (b.IOFLG(k, o.save_col) == 0) continue;
    if (!noted) {
      fput(units().output(iout), o.note, o.savunit, KSTP, KPER);
      noted = true;
    }
    save(g.BUFF.slab(k), k);
  }
}

// The layers whose print or save flag is set (in a cross section, row 1 of
// IOFLG governs every layer).
bool layer_wanted(const ModelGlobal& g, const BasicData& b, int k, int print_col, int save_col) {
  const int kk = g.XSECFLAG != 0 ? 1 : k;
  return b.IOFLG(kk, print_col) != 0 || b.IOFLG(kk, save_col) != 0;
}

// f(n0, n1) on shares [n0, n1) of the cells of each run of consecutive
// layers that layer_wanted marks (a layer's cells follow the layer before),
// over the threads: one job for each run, not one a layer.
template <class F>
void for_wanted_cells(const ModelGlobal& g, const BasicData& b, int print_col, int save_col, F&& f) {
  const auto plane = static_cast<std::ptrdiff_t>(g.NCOL) * static_cast<std::ptrdiff_t>(g.NROW);
  for (int k = 1; k <= g.NLAY; ++k) {
    if (!layer_wanted(g, b, k, print_col, save_col)) continue;
    int last = k;
    while (last < g.NLAY && layer_wanted(g, b, last + 1, print_col, save_col)) ++last;
    const std::ptrdiff_t c0 = (k - 1) * plane, cells = (last - k + 1) * plane;
    parallel_ranges(cells, cells, [&](std::ptrdiff_t n0, std::ptrdiff_t n1) { f(c0 + n0, c0 + n1); });
    k = last;
  }
}

// Value texts of the budget table, 17 characters.
std::string one_field(std::string s) {
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}
std::string budget_value_text(float v) {
  const bool exponent = v != 0.0f && (v >= 9.99999e11f || v < 0.1f);
  return one_field(exponent ? fstr("1P,E17.4", v) : fstr("F17.4", v));
}
std::string budget_difference_text(float d) {
  const float a = std::fabs(d);
  const bool exponent = a != 0.0f && (a >= 9.99999e10f || a < 0.1f);
  return one_field(exponent ? fstr("1P,E17.4", d) : fstr("F17.4", d));
}

// A new array for the drawdown reference, the first time it is reset.
void reset_drawdown_reference(int grid) {
  ModelGlobal& g = gbl();
  BasicData& b = bas();
  if (g.DDREFHEAD.same_storage(g.STRT)) {
    g.DDREFHEAD = Array<float>::make(g.NCOL, g.NROW, g.NLAY);
    SGWF2BAS7SAVEPTR(grid);
  }
  const std::span<const double> hnew = g.HNEW.flat();
  const std::span<float> ref = g.DDREFHEAD.flat();
  for (std::size_t n = 0; n < ref.size(); ++n) ref[n] = static_cast<float>(hnew[n]);
  fput(grid_listing(), "1X,\"Drawdown Reference has been reset to the\",\" end of this time step\"");
  b.DDNREFFLAG = 0;
}

}  // namespace

void SGWF2BAS7HEADOUT(int KSTP, int KPER, int& printed) {
  ModelGlobal& g = gbl();
  const BasicData& b = bas();
  const double* const hnew = g.HNEW.flat().data();
  float* const buff = g.BUFF.flat().data();
  for_wanted_cells(g, b, 1, 3, [&](std::ptrdiff_t n0, std::ptrdiff_t n1) {
    for (std::ptrdiff_t n = n0; n < n1; ++n) buff[n] = static_cast<float>(hnew[n]);
  });
  print_and_save({1, 3, b.HEADPRTFMT, b.HEADSAVUNIT, b.HEADSAVFMT, b.HEADSAVLBL, "            HEAD",
                  "1X,/,1X,\"HEAD WILL BE SAVED ON UNIT \",I4,\" AT END OF TIME STEP\",I5,\", STRESS PERIOD \",I4"},
                 KSTP, KPER, printed);
}

void SGWF2BAS7DDOUT(int KSTP, int KPER, int& printed) {
  ModelGlobal& g = gbl();
  const BasicData& b = bas();
  const double* const hnew = g.HNEW.flat().data();
  const int* const ibound = g.IBOUND.flat().data();
  const float* const ref = g.DDREFHEAD.flat().data();
  float* const buff = g.BUFF.flat().data();
  for_wanted_cells(g, b, 2, 4, [&](std::ptrdiff_t n0, std::ptrdiff_t n1) {
    for (std::ptrdiff_t n = n0; n < n1; ++n)
      buff[n] = ibound[n] != 0 ? static_cast<float>(static_cast<double>(ref[n]) - hnew[n])
                               : static_cast<float>(hnew[n]);
  });
  print_and_save(
      {2, 4, b.DDNPRTFMT, b.DDNSAVUNIT, b.DDNSAVFMT, b.DDNSAVLBL, "        DRAWDOWN",
       "1X,/,1X,\"DRAWDOWN WILL BE SAVED ON UNIT \",I4,\" AT END OF TIME STEP\",I5,\", STRESS PERIOD \",I4"},
      KSTP, KPER, printed);
}

void SGWF2BAS7IBOUNDOUT(int KSTP, int KPER) {
  ModelGlobal& g = gbl();
  const BasicData& b = bas();
  if (b.IBNDSAVUNIT <= 0) return;
  const char* note =
      "1X,/,1X,\"IBOUND WILL BE SAVED ON UNIT \",I4,\" AT END OF TIME STEP\",I5,\", STRESS PERIOD \",I4";
  const std::string_view label = "          IBOUND";
  Unit& list = grid_listing();
  if (g.XSECFLAG != 0) {
    if (b.IOFLG(1, 5) == 0) return;
    fput(list, note, b.IBNDSAVUNIT, KSTP, KPER);
    USAVEINTFMT(xsec_block(g.IBOUND, g), label, KSTP, KPER, b.PERTIME, b.TOTIM, g.NCOL, g.NLAY, -1, b.IBNDSAVUNIT,
                b.IBNDSAVFMT, b.IBNDSAVLBL);
    return;
  }
  bool noted = false;
  for (int k = 1; k <= g.NLAY; ++k) {
    if (b.IOFLG(k, 5) == 0) continue;
    if (!noted) {
      fput(list, note, b.IBNDSAVUNIT, KSTP, KPER);
      noted = true;
    }
    USAVEINTFMT(g.IBOUND.slab(k), label, KSTP, KPER, b.PERTIME, b.TOTIM, g.NCOL, g.NROW, k, b.IBNDSAVUNIT, b.IBNDSAVFMT,
                b.IBNDSAVLBL);
  }
}

float SGWF2BAS7BUDTABLE(int nbudterm, const Array<std::string>& budname, const Array<float>& budvalue, int KSTP,
                        int KPER, int iout) {
  const int m = nbudterm - 1;
  if (m < 1) return 0.0f;
  float total[5] = {0, 0, 0, 0, 0};  // 1-based: cumulative in, out, rate in, out
  for (int l = 1; l <= m; ++l)
    for (int c = 1; c <= 4; ++c) total[c] += budvalue(c, l);

  Unit& out = units().output(iout);
  fput(out,
       "\"1\",/,2X,\"VOLUMETRIC BUDGET FOR ENTIRE MODEL AT END OF\",\" TIME STEP\",I5,\", STRESS PERIOD\",I4,/,2X,"
       "78(\"-\")",
       KSTP, KPER);
  fput(out,
       "1X,/,5X,\"CUMULATIVE VOLUMES\",6X,\"L**3\",7X,\"RATES FOR THIS TIME STEP\",6X,\"L**3/T\",/,5X,18(\"-\"),17X,"
       "24(\"-\"),/,/,11X,\"IN:\",38X,\"IN:\",/,11X,\"---\",38X,\"---\"");
  const char* row = "1X,3X,A16,\" =\",A17,6X,A16,\" =\",A17";
  for (int l = 1; l <= m; ++l)
    fput(out, row, budname(l), budget_value_text(budvalue(1, l)), budname(l), budget_value_text(budvalue(3, l)));
  fput(out, "1X,/,12X,\"TOTAL IN =\",A,14X,\"TOTAL IN =\",A", budget_value_text(total[1]),
       budget_value_text(total[3]));
  fput(out, "1X,/,10X,\"OUT:\",37X,\"OUT:\",/,10X,4(\"-\"),37X,4(\"-\")");
  for (int l = 1; l <= m; ++l)
    fput(out, row, budname(l), budget_value_text(budvalue(2, l)), budname(l), budget_value_text(budvalue(4, l)));
  fput(out, "1X,/,11X,\"TOTAL OUT =\",A,13X,\"TOTAL OUT =\",A", budget_value_text(total[2]),
       budget_value_text(total[4]));

  const float diff_volume = total[1] - total[2];
  const float diff_rate = total[3] - total[4];
  const float pct_volume = budget_percent(total[1], total[2]);
  const float pct_rate = budget_percent(total[3], total[4]);
  fput(out, "1X,/,12X,\"IN - OUT =\",A,14X,\"IN - OUT =\",A", budget_difference_text(diff_volume),
       budget_difference_text(diff_rate));
  fput(out, "1X,/,1X,\"PERCENT DISCREPANCY =\",F15.2,5X,\"PERCENT DISCREPANCY =\",F15.2,/,/,/", pct_volume,
       pct_rate);
  return pct_rate;
}

void SGWF2BAS7TIMESUM(int KSTP, int KPER, int timeunit, float delt, float pertime, float totim, int iout) {
  Unit& out = units().output(iout);
  fput(out, "1X,/,/,/,9X,\"TIME SUMMARY AT END OF TIME STEP\",I5,\" IN STRESS PERIOD \",I4", KSTP, KPER);
  static constexpr float kToSeconds[6] = {0.0f, 1.0f, 60.0f, 3600.0f, 86400.0f, 31557600.0f};
  if (timeunit < 1 || timeunit > 5) {
    fput(out,
         "21X,\"     TIME STEP LENGTH =\",G15.6,/,21X,\"   STRESS PERIOD TIME =\",G15.6,/,21X,\"TOTAL SIMULATION "
         "TIME =\",G15.6",
         delt, pertime, totim);
    return;
  }
  const float factor = kToSeconds[timeunit];
  const auto line = [&](const char* layout, float value) {
    const float sec = factor * value;
    if (std::isfinite(sec)) {
      const float min = sec / 60.0f;
      const float hrs = min / 60.0f;
      const float day = hrs / 24.0f;
      const float yrs = day / 365.25f;
      fput(out, layout, sec, min, hrs, day, yrs);
      return;
    }
    // A long time in a large unit is past the single-precision range in
    // seconds: the same conversions in double precision.
    const double dsec = static_cast<double>(factor) * value;
    const double dmin = dsec / 60.0;
    const double dhrs = dmin / 60.0;
    const double dday = dhrs / 24.0;
    fput(out, layout, dsec, dmin, dhrs, dday, dday / 365.25);
  };
  fput(out, "19X,\" SECONDS     MINUTES      HOURS\",7X,\"DAYS        YEARS\",/,20X,59(\"-\")");
  line("1X,\"  TIME STEP LENGTH\",1P,5G12.5", delt);
  line("1X,\"STRESS PERIOD TIME\",1P,5G12.5", pertime);
  line("1X,\"        TOTAL TIME\",1P,5G12.5", totim);
}

float GWF2BAS7OUT(int KSTP, int KPER, int convflag, int solve_flag, int grid) {
  SGWF2BAS7SETPTR(grid);
  const ModelGlobal& g = gbl();
  BasicData& b = bas();
  Unit& list = grid_listing();
  int printed = 0;
  float budpercent = 1.0e30f;

  if (convflag == 0) {
    fput(list,
         "1X,/,9X,\"****FAILED TO MEET SOLVER CONVERGENCE CRITERIA IN TIME STEP\",I5,\" OF STRESS PERIOD \",I4,"
         "\"****\"",
         KSTP, KPER);
    printed = 1;
  }
  if (b.HDDNOUTFLAG != 0) {
    SGWF2BAS7HEADOUT(KSTP, KPER, printed);
    SGWF2BAS7DDOUT(KSTP, KPER, printed);
    SGWF2BAS7IBOUNDOUT(KSTP, KPER);
  }
  if (b.BUDPRTFLAG != 0) {
    budpercent = SGWF2BAS7BUDTABLE(b.NBUDTERM, b.BUDNAME, b.BUDVALUE, KSTP, KPER, g.LISTUNIT);
    printed = 1;
  }
  // Drawdown of this step was taken against the reference in force before.
  if (b.DDNREFFLAG != 0) reset_drawdown_reference(grid);
  if (printed == 1) {
    SGWF2BAS7TIMESUM(KSTP, KPER, g.TIMEUNIT, b.DELT, b.PERTIME, b.TOTIM, g.LISTUNIT);
    fput(list, "\"1\"");
  }
  return budpercent;
}

}  // namespace pel
