// Lakes: the lake data (allocation, per-grid save and restore, release), the
// head of the lake file with its defaults and limits, the table lookups and
// the planned stop of a run with the unsaturated zone.
#include "streams/lak.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "basic/global.h"
#include "streams/sfr.h"
#include "basic/cbcstep.h"
#include "util/fformat.h"
#include "util/listread.h"
#include "basic/params.h"
#include "util/record.h"
#include "util/stop.h"
#include "util/units.h"
#include "util/words.h"

namespace pel {

namespace {

// Zeroed on creation (untouched pages cost no memory until used).
template <class T>
Array<T> zeros(int n1, int n2 = 1) {
  return Array<T>::make(n1, n2);
}

}  // namespace

// NLAKES, LKTABFLAG and MXLKND must be set on entry, since most sizes here follow from them. nss
// is the segment dimension of the inflow and outflow tables; the caller passes 1 when there are no
// stream segments.
void lak_allocate_lakes(Lak& l, int nss) {
  const ModelGlobal& g = gbl();
  const int n = l.NLAKES;
  l.LKVOL0 = zeros<double>(n);
  l.LKVOL0SP = zeros<float>(n);
  l.LKVOLINIT = zeros<float>(n);
  l.LKPRECIP = zeros<double>(n);
  l.LKEVAP = zeros<double>(n);
  for (Array<float>* a : {&l.LKRUNOFF, &l.LKWITHDRAW, &l.LKSTAGEMIN, &l.LKSTAGEMAX, &l.LKBOTTOM, &l.LKFOOTAREA,
                          &l.LKAVAIL0, &l.LKTOTCOND, &l.LKSWINQ, &l.LKSWOUTQ, &l.LKSWOUTDER, &l.LKUZFRUNOFF,
                          &l.LKGWINQ, &l.LKGWOUTQ, &l.LKCONNVOL, &l.LKDSTAGE, &l.LKDSTAGECUM, &l.LKDVOLSTEP,
                          &l.LKDVOLCUM, &l.LKINVOL, &l.LKOUTVOL, &l.LKPCTERR, &l.LKPCTERRCUM, &l.LKCUMPRECIP,
                          &l.LKCUMEVAP, &l.LKCUMRUNOFF, &l.LKCUMUZFRO, &l.LKCUMGWIN, &l.LKCUMGWOUT, &l.LKCUMSWIN,
                          &l.LKCUMSWOUT, &l.LKCUMWITHD, &l.LKCUMCONN, &l.LKCUMUZFINF, &l.LKSILLELEV, &l.LKSTGCORR})
    *a = zeros<float>(n);
  for (Array<double>* a : {&l.LKAVAIL, &l.LKAVAILD, &l.LKSURFAREA, &l.LKPRECIPQ, &l.LKPRECIPQD, &l.LKEVAPQ,
                           &l.LKEVAPQD, &l.LKWITHDQ, &l.LKSEEPQ, &l.LKSEEPQD, &l.LKUZFSEEPQ})
    *a = zeros<double>(n);
  for (Array<int>* a : {&l.LKCONVFLAG, &l.LKSYSCOUNT, &l.LKINSET, &l.LKSILLFIX, &l.LKSETLAKE, &l.LKCONNCNT})
    *a = zeros<int>(n);
  l.LKTABUNIT = zeros<int>(l.LKTABFLAG == 1 ? n : 1);
  l.LKARR = Array<int>::make(g.NCOL, g.NROW, g.NLAY);
  l.LKLEAKARR = Array<float>::make(g.NCOL, g.NROW, g.NLAY);
  l.LKIFACE = zeros<int>(5, l.MXLKND);
  l.LKBEDLEAK = zeros<float>(l.MXLKND);
  l.LKIFCOND = zeros<float>(l.MXLKND);
  l.LKTABSTAGE = zeros<double>(kLakeTableRows, n);
  l.LKTABVOL = zeros<double>(kLakeTableRows, n);
  l.LKTABAREA = zeros<double>(kLakeTableRows, n);
  l.LKSYSLAKE = zeros<int>(n, n);
  l.LKSYSSILL = zeros<float>(n, n);
  l.LKCONNSET = zeros<int>(n, n);
  l.LKNSEG = zeros<int>(2, n);
  l.LKINSEG = zeros<int>(n, nss);
  l.LKOUTSEG = zeros<int>(n, nss);
  l.LKDRYIFACE = zeros<int>(g.NCELLS > 0 ? g.NCELLS : 1);
  l.runoff.assign(static_cast<std::size_t>(n), 0.0);
  l.uzf_runoff.assign(static_cast<std::size_t>(n), 0.0);
}

namespace {

// The time weighting's third value and the surface depth of a negative THETA,
// read again from the line of record 4.
void read_iteration_controls(Lak& l, Unit& u, int in, int iout, bool free) {
  u.backspace();
  std::string line;
  if (!free) {
    read_line_fixed(u, line, kWholeLine);
    // A fourth value lies in columns 31 to 40, after fields of 10 columns each for THETA, NSSITR
    // and SSCNCR. Text left past column 30 once trailing blanks are trimmed means it is present
    // and the longer format applies; otherwise LKSURFDEPTH keeps its earlier value.
    const bool depth = rtrim(std::string_view(line).substr(0, 40)).size() > 30;
    u.backspace();
    RecordReader r(u, false, depth ? "(F10.2,I10,2F10.5)" : "(F10.2,I10,F10.5)");
    // THETA is passed over rather than stored: the caller has already taken its magnitude, and
    // storing the value again would bring back the minus sign.
    float ignored = 0.0f;
    r.read(ignored);
    r.read(l.NSSITR);
    r.read(l.SSCNCR);
    if (depth) r.read(l.LKSURFDEPTH);
    r.finish();
    return;
  }
  if (!read_line_fixed(u, line)) stop_input(place_of(u), "LAK: record 4 (THETA, NSSITR, SSCNCR)", kEndOfFile);
  WordReader w(line, in, iout);
  w.next_real();
  l.NSSITR = w.next_int();
  l.SSCNCR = w.next_real();
  // The optional fourth value: 0 when the line has none or it is no number.
  const float r = w.next_real_silent();
  l.LKSURFDEPTH = std::isfinite(r) ? r : 0.0f;
}

// The limits of the head values that the lake routines rely on.
void check_head(const Lak& l, const InputPlace& count_at, const InputPlace& where) {
  const ModelGlobal& g = gbl();
  if (l.NLAKES <= 0) return;  // below 1 the package is turned off
  if (l.NLAKES > g.NCELLS)
    stop_input(count_at, "LAK: NLAKES must be at most the number of grid cells (" + std::to_string(g.NCELLS) +
                          "): every lake needs a cell", std::to_string(l.NLAKES));
  // The connected-lake tables hold NLAKES x NLAKES values.
  if (static_cast<long long>(l.NLAKES) * l.NLAKES > std::numeric_limits<std::int32_t>::max())
    stop_input(count_at, "LAK: NLAKES must be at most 46340 (the connected-lake tables of NLAKES x NLAKES values)",
               std::to_string(l.NLAKES));
  // The product test above lets 46340 lakes pass, as 46340 squared is 2147395600 and fits 32 bits,
  // while 46341 squared is 2147488281 and does not. This call counts the three square tables
  // together, at 3 x NLAKES values per lake.
  check_list_size(l.NLAKES, 3LL * l.NLAKES, count_at, "LAK: the connected-lake tables (NLAKES x NLAKES values each)");
  // A THETA that is not a number fails both comparisons of the clamp in GWF2LAK7AR and arrives
  // here unchanged, so this test has to catch it.
  if (!std::isfinite(l.THETA)) stop_input(where, "LAK: THETA must be a finite number", value_text(l.THETA));
  // A negative NSSITR runs no lake-stage iteration (each lake is reported
  // unconverged), so its closure criterion is never used.
  if (l.NSSITR >= 0 && (!(l.SSCNCR > 0.0f) || !std::isfinite(l.SSCNCR)))
    stop_input(where, "LAK: SSCNCR, the closure criterion of the lake stage, must be greater than 0",
               value_text(l.SSCNCR));
  // A negative surface depth is how seepage beneath a lake is handed to the
  // unsaturated zone (a water table more than half its magnitude below the
  // lakebed); the scaling of the conductance needs a positive one.
  if (!std::isfinite(l.LKSURFDEPTH))
    stop_input(where, "LAK: the surface depth must be a finite number", value_text(l.LKSURFDEPTH));
}

void echo_head(const Lak& l, Unit& out) {
  const ModelGlobal& g = gbl();
  fput(out,
       R"(1X,'SPACE ALLOCATION FOR',I7,' GRID CELL FACES ADJACENT TOLAKES',/,1X,'MAXIMUM NUMBER OF LAKES IS',I3,' FOR THIS SIMULATION')",
       l.MXLKND, l.NLAKES);
  if (l.LAKCBUNIT > 0)
    fput(out, R"(1X,'CELL-BY-CELL FLOWS WILL BE RECORDED ON UNIT',I5)", l.LAKCBUNIT);
  else
    fput(out, R"(1X,'CELL-BY-CELL SEEPAGES WILL NOT BE PRINTED OR SAVED')");
  if (g.TRANSFLAG == 1) {
    fput(out,
         R"(/,1X,'THETA = ',F6.3,/,1X,'THETA IS THE TIME WEIGHTING ','FACTOR FOR COMPUTING LAKE STAGE DURING TRANSIENT PELAGOR ','TIME STEPS AND ITS DEFINITION HAS BEEN MODIFIED.',/,1X,'A THETA ','OF LESS THEN 0.5 IS AUTOMATICALLY SET TO 0 AND LAKE STAGE IS ','EQUAL TO THE STAGE AT THE END OF THE PREVIOUS TIME STEP. ',/,1X,'TRANSIENT SIMULATIONS OF LAKE STAGE WITH THE CURRENT TIME STEP ','REQUIRES A THETA BETWEEN 0.5 AND 1.0. ',/,1X,'VALUES GREATER ','THAN 1.0 ARE AUTOMATICALLY RESET TO  1.0 AND VALUES LESS ','THAN 0.5 ARE RESET TO 0.0.',/,1X,'A THETA OF 0.5 REPRESENTS THE ','AVERAGE LAKE STAGE DURING A TIME STEP.',/,1X,'A THETA OF 1.0 ','REPRESENTS THE LAKE STAGE AT THE END OF THE TIME STEP.',/,/)",
         l.THETA);
    fput(out, "/,/");
    fput(out,
         R"(1X,'LAKE PACKAGE HAS BEEN MODIFIED TO ITERATIVELY ','SOLVE FOR LAKE STAGE DURING TRANSIENT STRESS PERIODS:')");
    fput(out, R"(1X,'MAXIMUM NUMBER OF ITERATIONS (NSSITR) = ',I5)", l.NSSITR);
    fput(out, R"(1X,'CLOSURE CRITERIA FOR LAKE STAGE (SSCNCR) = ',1P,E12.6)", l.SSCNCR);
    // The default named here is kLakeDefaultClosure, the value stored.
    fput(out, R"(1X,'DEFAULT VALUES FOR TRANSIENT ONLY SIMULATIONS ARE: ','NSSITR = 100 AND SSCNCR = 0.0001')");
    fput(out,
         R"(1X,'VALUES OTHER THAN ','DEFAULT CAN BE READ BY SPECIFYING A THETA LESS THAN ZERO ','THEN ADDING NSSITR AND SSCNCR PER ORIGINAL INSTRUCTIONS.')");
    fput(out,
         R"(1X,'NEGATIVE THETA MUST BE LESS THAN ZERO BUT NOT MORE THAN ','ONE. THETA IS CONVERTED TO A POSITIVE VALUE.')");
    fput(out,
         R"(1X,'MINIMUM AND MAXIMUM LAKE STAGES FOR TRANSIENT ','SIMULATIONS ARE SET TO BOTTOM AND TOP ELEVATIONS USED TO ','COMPUTE LAKE VOLUME, RESPECTIVELY.')");
    fput(out, "/,/");
  } else {
    fput(out,
         R"(/,/,1X,'NEWTON ITERATION METHOD FOR COMPUTING LAKE STAGE ','DURING STEADY-STATE STRESS PERIODS HAS BEEN MODIFIED:',/,1X,'SPECIFIED THETA OF ',F6.3,' WILL BE AUTOMATICALLY CHANGED TO ','1.0 FOR ALL STEADY STATE STRESS PERIODS.',/,1X,'MAXIMUM NUMBER OF STEADY-STATE ITERATIONS (NSSITR) = ',I5,/,1X,'CLOSURE CRITERIA FOR STEADY-STATE LAKE STAGE (SSCNCR) = ',1P,E12.6,/,/)",
         l.THETA, l.NSSITR, l.SSCNCR);
  }
}

}  // namespace

void SGWF2LAK7SAVEPTR(int grid) { LAKDATA.save(grid); }
void SGWF2LAK7SETPTR(int grid) { LAKDATA.restore(grid); }

// The length is at least 1, so these arrays exist even in a run without lakes or without a lake
// file, where GWF2LAK7AR still calls this function before it returns.
void lak_allocate_stages(Lak& l, int nlakes) {
  l.NLAKESDIM = nlakes > 0 ? nlakes : 1;
  l.LKVOL = zeros<float>(l.NLAKESDIM);
  l.LKSTAGE0 = zeros<double>(l.NLAKESDIM);
  l.LKSTAGE = zeros<double>(l.NLAKESDIM);
  l.LKSTAGEITR = zeros<double>(l.NLAKESDIM);
}

// With no lake file only the stage and volume arrays are made and saved. With one, the head is
// read, defaulted, limited and checked before any array is sized from it, and `in` becomes 0 when
// no lake is asked for.
void GWF2LAK7AR(int& in, int sfr_unit, int grid) {
  Lak& l = LAKDATA.create();
  const ModelGlobal& g = gbl();
  if (in > 0) {
    Unit& out = grid_listing();
    const int iout = g.LISTUNIT;
    const bool free = g.FREEFLAG != 0;
    l.has_file = true;
    fput(out, R"(/,1X,'LAK7 -- LAKE PACKAGE, VERSION 7, 1/07/2013',' INPUT READ FROM UNIT',I3)", in);
    Unit& u = input_unit(in, {}, "LAK input");
    std::string line;
    USKIPCOMMENTS(in, iout, line);
    int npar = 0, nent = 0;
    UPARLSTCOUNT(in, iout, line, npar, nent);
    {
      WordReader w(line, in, iout);
      // The line in hand is either the TABLEINPUT keyword or already the NLAKES record. The
      // keyword is used up here; any other line is given back by the backspace so that the next
      // reader gets it whole.
      if (w.next_upper() == "TABLEINPUT") {
        l.LKTABFLAG = 1;
        fput(out, R"(1X,' Stage, volume and area relationship specified ','based on an external tabular input file')");
      } else {
        u.backspace();
        out.write_line(" Model grid will be used to develop ");
        out.write_line(" volume and area relationship. ");
      }
    }
    InputPlace count_at, where;
    {
      RecordReader r(u, free, "(2I10)");
      r.read(l.NLAKES);
      r.read(l.LAKCBUNIT);
      count_at = r.place();
      r.finish();
    }
    {
      RecordReader r(u, free, g.TRANSFLAG == 1 ? "(F10.2)" : "(F10.2,I10,F10.2)");
      r.read(l.THETA);
      if (g.TRANSFLAG != 1) {
        r.read(l.NSSITR);
        r.read(l.SSCNCR);
      }
      where = r.place();
      r.finish();
    }
    // The default replaces both controls together, so a closure value given beside an NSSITR of 0
    // is not kept. The test comes before the sign of THETA is dropped, since a negative THETA
    // means that the controls on the line are used as given.
    if (l.THETA >= 0.0f && l.NSSITR == 0) {
      l.NSSITR = 100;
      l.SSCNCR = kLakeDefaultClosure;
    }
    // The minus sign is a flag and the magnitude is the weight. In free form, -0.7 50 0.001 0.25
    // gives THETA 0.7, NSSITR 50, SSCNCR 0.001 and a surface depth of 0.25.
    if (l.THETA < 0.0f) {
      l.THETA = std::fabs(l.THETA);
      read_iteration_controls(l, u, in, iout, free);
    }
    // The weight ends up as 0 or within 0.5 to 1: 1.4 becomes 1, 0.3 becomes 0 and 0.5 stays. The
    // sign must be gone by now, or -0.7 would become 0 as well.
    if (l.THETA > 1.0f)
      l.THETA = 1.0f;
    else if (l.THETA < 0.5f)
      l.THETA = 0.0f;
    check_head(l, count_at, where);
    if (l.NLAKES > 0) check_cbc_unit(l.LAKCBUNIT, u, "LAK");
  }
  lak_allocate_stages(l, l.NLAKES);
  SGWF2LAK7SAVEPTR(grid);
  if (in <= 0) return;

  l.LKSTAGEIN = zeros<float>(l.NLAKESDIM);
  // Room for half the cells to begin with; a configuration with more
  // interfaces enlarges the list.
  l.MXLKND = g.NCELLS / 2 > 0 ? g.NCELLS / 2 : 1;
  // A negative count is stored as 0 too. The module is saved a second time because LKSTAGEIN,
  // MXLKND and NLAKES were set after the first save; the arrays of lak_allocate_lakes stay
  // unallocated on this path.
  if (l.NLAKES < 1) {
    fput(grid_listing(), R"(1X,' NUMBER OF LAKES=0, ',' SO LAKE PACKAGE IS BEING TURNED OFF')");
    l.NLAKES = 0;
    in = 0;
    SGWF2LAK7SAVEPTR(grid);
    return;
  }
  echo_head(l, grid_listing());
  // active() is asked before sfr() is used, so the stream module is read only when it is there.
  // Its NSS must already be known for the segment tables to get their real width; without segments
  // the width is 1, not 0.
  const int nss = sfr_unit > 0 && SFRDATA.active() && sfr().NSS > 0 ? sfr().NSS : 1;
  lak_allocate_lakes(l, nss);
  SGWF2LAK7SAVEPTR(grid);
}

void GWF2LAK7DEALLOC(int in, int grid) {
  if (!LAKDATA.saved(grid)) return;
  SGWF2LAK7SETPTR(grid);
  LAKDATA.release(grid);
}

// ---- table lookups ----------------------------------------------------------------

namespace {

constexpr double kTabTol = static_cast<double>(1.0e-7f);
constexpr double kOutTol = static_cast<double>(1.0e-9f);

// The shared scan of a 151-row table: key column `key` and result column
// `res` of lake `lake`; `single` compares the difference in single
// precision.  false when no row gives a result.
bool scan(const Array<double>& key, const Array<double>& res, int lake, double x, bool single, double& out) {
  // Rows are tried from the first up, so where several rows share a key the first of them answers.
  // The keys should rise with the row, because the interpolation looks for x strictly between two
  // neighbours.
  for (int i = 1; i <= kLakeTableRows; ++i) {
    const double ki = key(i, lake);
    const bool hit = single ? static_cast<float>(std::fabs(x - ki)) <= 1.0e-7f : std::fabs(x - ki) <= kTabTol;
    if (hit) {
      out = res(i, lake);
      return true;
    }
    if (i < kLakeTableRows) {
      const double kn = key(i + 1, lake);
      if (ki < x && x < kn) {
        // Linear interpolation counted back from the upper row. With keys 10 and 12, results 100
        // and 140 and x = 11, it gives 140 + (11 - 12) x 40 / 2 = 120. The strict test above makes
        // kn greater than ki, so equal keys cause no division by zero.
        out = res(i + 1, lake) + (x - kn) * (res(i + 1, lake) - res(i, lake)) / (kn - ki);
        return true;
      }
    }
  }
  return false;
}

double outflow_scan(const Array<double>& q, double h, int seg, double tol) {
  const Sfr& s = sfr();
  const Array<double>& t = s.LKOUTSTAGE;
  constexpr int n = kLakeOutflowPoints;
  // Above the table the last row's value is held, not extended.
  if (h > t(n, seg)) return q(n, seg);
  for (int i = 1; i <= n; ++i) {
    // The row match is tested before the lower limit, so a stage just below the first row, within
    // tol, still gets that row's value, while one further below gets 0.
    if (std::fabs(h - t(i, seg)) <= tol) return q(i, seg);
    if (h < t(1, seg)) return 0.0;
    if (i < n && t(i, seg) < h && h < t(i + 1, seg))
      return q(i + 1, seg) + (h - t(i + 1, seg)) * (q(i + 1, seg) - q(i, seg)) / (t(i + 1, seg) - t(i, seg));
  }
  return 0.0;
}

}  // namespace

double SGWF2LAK7VOLUME(double stage, int lake) {
  const Lak& l = lak();
  constexpr int top = kLakeTableRows;
  // Above the table the lake is taken to have upright sides. With a top row of stage 50, volume
  // 1000 and area 20, a stage of 52 gives 1000 + 2 x 20 = 1040.
  if (stage > l.LKTABSTAGE(top, lake))
    return l.LKTABVOL(top, lake) + (stage - l.LKTABSTAGE(top, lake)) * l.LKTABAREA(top, lake);
  double v = l.LKTABVOL(top, lake);
  scan(l.LKTABSTAGE, l.LKTABVOL, lake, stage, false, v);
  // The result is kept at or above the tolerance, so a table volume of 0 comes back as about 1e-7.
  return v < kTabTol ? kTabTol : v;
}

double SGWF2LAK7AREA(double stage, int lake) {
  const Lak& l = lak();
  constexpr int top = kLakeTableRows;
  double a = l.LKTABAREA(top, lake);
  if (stage > l.LKTABSTAGE(top, lake)) return a;
  scan(l.LKTABSTAGE, l.LKTABAREA, lake, stage, false, a);
  return a;
}

double SGWF2LAK7STAGEVOL(double volume, int lake) {
  const Lak& l = lak();
  constexpr int top = kLakeTableRows;
  // This undoes the extension in SGWF2LAK7VOLUME: with a top row of stage 50, volume 1000 and area
  // 20, a volume of 1040 gives 50 + 40 / 20 = 52.
  if (volume > l.LKTABVOL(top, lake)) {
    // A table without area at its top (a lake of no cells) has no stage
    // above it.
    const double a = l.LKTABAREA(top, lake);
    return l.LKTABSTAGE(top, lake) + (a > 0.0 ? (volume - l.LKTABVOL(top, lake)) / a : 0.0);
  }
  double h = 0.0;
  scan(l.LKTABVOL, l.LKTABSTAGE, lake, volume, true, h);
  return h;
}

// Flow and derivative share the scan and the stage table but not the tolerance. A stage 5e-8 above
// an inner row is interpolated for the flow, yet takes the derivative of the row itself.
double SGWF2LAK7OUTFLOW(double stage, int seg) { return outflow_scan(sfr().LKOUTFLOW, stage, seg, kOutTol); }
double SGWF2LAK7OUTDERIV(double stage, int seg) { return outflow_scan(sfr().LKOUTDQDH, stage, seg, kTabTol); }


}  // namespace pel
