// Head observations: input, interpolation weights, simulated equivalents of
// every solved step and the output at the end of the run (see hob.h).
#include "obs/hob.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>

#include "basic/budget.h"
#include "basic/global.h"
#include "obs/obsclock.h"
#include "util/fformat.h"
#include "util/grid_records.h"
#include "util/stop.h"
#include "util/units.h"
#include "util/words.h"

namespace pel {
namespace {

// Holds one Hob for each grid: OBS2BAS7AR creates and saves it, OBS2BAS7SE and OBS2BAS7OUT restore
// it by grid number before use, and OBS2BAS7DEALLOC releases it. hob_data() and obs_step() restore
// nothing, so they see whichever grid is current.
GridModule<Hob> HOBDATA;

// Smallest offset, as a fraction of a cell, that counts as off centre. SOBS2BAS7WEIGHTS treats a
// smaller one as zero in that direction.
constexpr float kOffsetEps = 0.001f;

// ---- input --------------------------------------------------------------------

void echo_record(Unit& list, int n, const HeadObservation& o, int irefsp, float toffset) {
  fput(list, "1X,I5,1X,A,2X,I4,2X,G11.4,1X,G11.4", n, o.name, irefsp, toffset, o.value);
}

// Fills tstep, frac and time of the observation through UOBSTI. tstep is the number of steps
// before the one that holds the observation, so due() and evaluate() look for steps tstep and
// tstep + 1.
void place(Hob& h, HeadObservation& o, int irefsp, float toffset, const InputPlace& where) {
  const ModelGlobal& g = gbl();
  UOBSTI(o.name, g.LISTUNIT, g.SSFLAG, g.TRANSFLAG, g.NPER, g.NSTEPS, irefsp, o.tstep, g.PERLEN, o.frac, toffset,
         h.HOBOFFMULT, g.TSMULT, 0, o.time, where);
}

// Only raises the flag: reading goes on so that one run lists the errors of every observation, and
// read_hob stops at its end.
void layer_invalid(Unit& list, int n, bool& error) {
  write_error_text(list, fstr("\" FOR OBS \",I5,\" LAYER INVALID -- STOP EXECUTION\",\" (OBS2BAS7AR)\",/", n));
  error = true;
}

[[noreturn]] void too_many_multilayer(Unit& list) {
  stop_with_text(list, fstr("/,\" NUMBER OF MULTILAYER OBSERVATIONS EXCEEDS MOBS -- \",\"STOP EXECUTION "
                            "(OBS2BAS7AR)\",/"));
}

// The layers and proportions of a multilayer observation (layer rules).
void read_multilayer(Hob& h, UnitLines& src, Unit& list, int n, int ml_count, bool& error) {
  const ModelGlobal& g = gbl();
  if (static_cast<int>(h.ml.size()) >= h.MOBS) too_many_multilayer(list);
  // Tested before the arrays are sized from the count, so a layer code larger than MAXM stops the
  // run here.
  if (ml_count > h.MAXM)
    stop_with_text(list, fstr("/,1X,\"ERROR: VALUE ENTERED FOR MAXM IN HOB FILE IS\",\" SMALLER THAN THE MAXIMUM "
                              "NUMBER\",/,\" OF LAYERS\",\" IN A MULTILAYER HEAD OBSERVATION, WHICH IS \",I3,"
                              "\" -- INCREASE MAXM.\"",
                              ml_count));
  MultiLayer m;
  m.layer.assign(static_cast<std::size_t>(ml_count), 0);
  m.prop.assign(static_cast<std::size_t>(ml_count), 0.0f);
  {
    ObsRecord r(src);
    for (int k = 0; k < ml_count; ++k) {
      m.layer[static_cast<std::size_t>(k)] = r.i();
      m.prop[static_cast<std::size_t>(k)] = r.f();
    }
  }
  FormatWriter w(Format::get("5X,\"MULTIPLE LAYERS AND PROPORTIONS :\",5(I5,\",\",F5.2,3X)"));
  float sum = 0.0f;
  for (int k = 0; k < ml_count; ++k) {
    w.put(m.layer[static_cast<std::size_t>(k)]);
    w.put(m.prop[static_cast<std::size_t>(k)]);
  }
  fwrite_unit(list, w.finish());
  // Checked after the echo above, so the listing already shows the values a message refers to.
  for (int k = 0; k < ml_count; ++k) {
    sum += m.prop[static_cast<std::size_t>(k)];
    const int lay = m.layer[static_cast<std::size_t>(k)];
    if (lay < 1 || lay > g.NLAY) layer_invalid(list, n, error);
  }
  // Written as a negated "within tolerance" test so that a sum that is not a number fails too.
  // Three proportions of 0.33 sum to 0.99 and pass; 0.30 and 0.60 sum to 0.90 and fail.
  if (!(std::fabs(1.0f - sum) <= 0.02f)) {
    write_error_text(
        list, fstr("/,\" FOR OBS\",I5,\" MULTILAYER PROPORTIONS DO NOT SUM \",\"TO 1.0 -- STOP EXECUTION (OBS2BAS7AR)\",/",
                   n));
    error = true;
  }
  // Stored even after an error, because entries are matched by position: the m-th observation with
  // a negative layer owns ml[m - 1].
  h.ml.push_back(std::move(m));
}

// Neighbour set-up from the grid bounds, then the weights.
void grid_weights(HeadObservation& o) {
  // The sign of an offset picks the neighbour, negative meaning the lower row or column number.
  // With roff = -0.3 in row 1 the neighbour would be row 0, so roff becomes 0 and the row
  // direction drops out. Only the grid bounds count here; inactive cells are dealt with per step
  // in omit_or_reweight. The cell itself must lie in the grid.
  const ModelGlobal& g = gbl();
  o.rowdir = o.roff < 0.0f ? -1 : 1;
  o.coldir = o.coff < 0.0f ? -1 : 1;
  const int nr = o.row + o.rowdir, nc = o.col + o.coldir;
  const bool rowok = nr >= 1 && nr <= g.NROW;
  const bool colok = nc >= 1 && nc <= g.NCOL;
  if (!rowok) o.roff = 0.0f;
  if (!colok) o.coff = 0.0f;
  SOBS2BAS7WEIGHTS(o, o.row, o.col, nr, nc, rowok, colok, rowok && colok);
}

// Reads the records of a location whose reference period was entered as a negative count: -3 means
// three records follow. The slot that read_hob has just filled becomes the first of them, and each
// later one is a new slot copied from the slot before it, so location, offsets and weights carry
// over.
void read_series(Hob& h, UnitLines& src, Unit& in, Unit& list, int irefsp) {
  const int nt = code_magnitude(irefsp);
  int itt = 0;
  {
    ObsRecord r(src);
    itt = r.i();
  }
  const int first = static_cast<int>(h.obs.size());  // 1-based slot of the series' first record
  fput(list, "2X,\"TRANSIENT DATA AT THIS LOCATION, ITT =\",I4", itt);
  if (itt != 1 && itt != 2)
    stop_with_text(list, fstr("\" FOR OBS\",I5,\" ITT MUST = 1 OR 2 -- STOP EXECUTION (OBS2BAS7HRP)\",/", first));
  for (int i = 1; i <= nt; ++i) {
    // The first record reuses the existing slot, so only later ones need room under NH.
    if (i > 1) {
      if (static_cast<int>(h.obs.size()) >= h.NH)
        stop_with_text(list, fstr("1X,/,1X,\"ABORTING BECAUSE THERE ARE MORE HEAD\",\" OBSERVATIONS THAN SPECIFIED "
                                  "BY NH\""));
      HeadObservation next = h.obs.back();
      // The copy brings along the previous record's reference and state; these must start afresh
      // or a plain head could be taken for a head change.
      next.ref = 0;
      next.sim = 0.0f;
      next.flag = 1;
      h.obs.push_back(next);
      // Each observation with a negative layer needs its own entry in ml, since obs_layer finds it
      // by counting such observations. Without this copy every later multilayer observation would
      // read the wrong layers.
      if (next.layer < 0) {
        if (static_cast<int>(h.ml.size()) >= h.MOBS) too_many_multilayer(list);
        MultiLayer copy = h.ml.back();
        h.ml.push_back(std::move(copy));
      }
    }
    const int n = static_cast<int>(h.obs.size());
    HeadObservation& o = h.obs.back();
    int iref = 0;
    float toffset = 0.0f;
    {
      ObsRecord r(src);
      o.name = r.s();
      iref = r.i();
      toffset = r.f();
      o.value = r.f();
    }
    // With ITT = 2 the later records become changes from the first one, which itself stays a head.
    // Observed heads 10.0 and 12.5 are stored as 10.0 and 2.5, and ref makes evaluate() subtract
    // the simulated value of the same slot.
    if (itt == 2 && i > 1) {
      o.value -= h.obs[static_cast<std::size_t>(first - 1)].value;
      o.ref = first;
    }
    echo_record(list, n, o, iref, toffset);
    place(h, o, iref, toffset, place_of(in));
  }
  list.write_line(" ");
}

// Offsets print as grid_weights left them, so one that pointed out of the grid shows as zero.
void summary_table(const Hob& h, Unit& list) {
  fput(list,
       "/,53X,\"HEAD CHANGE\",/,54X,\"REFERENCE\",/,8X,\"OBSERVATION\",19X,\"ROW\",5X,\"COL    OBSERVATION\",/,"
       "2X,\"OBS#\",5X,\"NAME\",7X,\"LAY  ROW  COL  OFFSET  OFFSET\",3X,\"(IF > 0)\"");
  std::string lines;
  int n = 0;
  for (const HeadObservation& o : h.obs)
    lines += fstr("1X,I5,2X,A,2X,I3,1X,I4,1X,I4,2X,F6.3,2X,F6.3,3X,I6", ++n, o.name, o.layer, o.row, o.col, o.roff,
                  o.coff, o.ref);
  list.write(lines);
}

// Reads the header line, the offset multiplier and then the observations. Header errors stop at
// once, while bad cells, layers and proportions are collected in `error` and stop the run only
// after the summary table.
void read_hob(Hob& h, int in) {
  const ModelGlobal& g = gbl();
  Unit& list = units().listing();
  Unit& u = input_unit(in, {}, "HOB input file");
  fput(list, "/,\" OBS2BAS7 -- HEAD OBSERVATIONS, \",\"VERSION 2.0, 2/28/2006\",/,\" INPUT READ FROM UNIT \",I3", in);
  std::string line;
  USKIPCOMMENTS(in, g.LISTUNIT, line);
  WordReader words(line, in, g.LISTUNIT);
  h.NH = words.next_int();
  h.MOBS = words.next_int();
  h.MAXM = words.next_int();
  h.HOBSAVEUNIT = words.next_int();
  h.HOBDRYHEAD = words.next_real();
  // Kept because the checks below report the header line, by which time later values have been
  // read from it.
  const InputPlace first_line = words.place();
  if (h.MAXM == 1) stop_with_text(list, fstr("/,\" MAXM CAN NOT EQUAL 1 -- STOP EXECUTION\""));
  fput(list,
       "/,\" NUMBER OF HEADS....................................:\",I5,/,"
       "\"   NUMBER OF MULTILAYER HEADS.......................:\",I5,/,"
       "\"   MAXIMUM NUMBER OF LAYERS FOR MULTILAYER HEADS....:\",I5",
       h.NH, h.MOBS, h.MAXM);
  if (h.NH < 1) stop_with_text(list, fstr("1X,\" NH LESS THAN OR EQUAL TO 0\""));
  if (h.MOBS < 0) stop_input(first_line, "MOBS (the number of multilayer head observations) must be at least 0",
                             std::to_string(h.MOBS));
  if (h.MAXM < 0) stop_input(first_line, "MAXM (the largest number of layers of a multilayer observation) must be "
                             "at least 0", std::to_string(h.MAXM));
  if (!std::isfinite(h.HOBDRYHEAD))
    stop_input(first_line, "HOBDRY (the head of dry observations) must be a finite number",
               value_text(h.HOBDRYHEAD));
  if (h.HOBSAVEUNIT < 1)
    list.write_line(" HEAD OBSERVATIONS WILL NOT BE SAVED IN A FILE");
  else
    fput(list, "1X,\"HEAD OBSERVATIONS WILL BE SAVED ON UNIT............:\",I5", h.HOBSAVEUNIT);
  fput(list, "1X,\"SIMULATED EQUIVALENT HEAD AT DRY CELLS WILL BE:\",1P,G15.6", h.HOBDRYHEAD);
  check_obs_unit(h.HOBSAVEUNIT, first_line, "HOB");

  UnitLines src(u);
  {
    ObsRecord r(src);
    h.HOBOFFMULT = r.f();
  }
  if (!std::isfinite(h.HOBOFFMULT))
    stop_input(place_of(u), "TOMULTH (the time-offset multiplier) must be a finite number",
               value_text(h.HOBOFFMULT));
  fput(list,
       "/,\" OBSERVED HEAD DATA -- TIME OFFSETS ARE\",\" MULTIPLIED BY: \",G12.5,/,/,20X,\"REFER.\",/,"
       "7X,\"OBSERVATION\",2X,\"STRESS\",4X,\"TIME\",/,2X,\"OBS#    NAME\",6X,\"PERIOD\",3X,\"OFFSET    OBSERVATION\"",
       h.HOBOFFMULT);

  bool error = false;
  // Observations are stored as they are read: never more than NH.
  h.obs.reserve(static_cast<std::size_t>(std::min(h.NH, 100000)));
  // Counts filled slots, not passes: one pass can add a whole series. read_series refuses to go
  // beyond NH, so the loop ends with exactly NH observations.
  while (static_cast<int>(h.obs.size()) < h.NH) {
    HeadObservation& o = h.obs.emplace_back();
    const int n = static_cast<int>(h.obs.size());
    int irefsp = 0;
    float toffset = 0.0f;
    {
      ObsRecord r(src);
      o.name = r.s();
      o.layer = r.i();
      o.row = r.i();
      o.col = r.i();
      irefsp = r.i();
      toffset = r.f();
      o.roff = r.f();
      o.coff = r.f();
      o.value = r.f();
    }
    const InputPlace where = place_of(u);
    if (!std::isfinite(o.roff) || !std::isfinite(o.coff))
      stop_input(where, "the row and column offsets of observation \"" + std::string(rtrim(o.name)) +
                            "\" must be finite numbers",
                 value_text(o.roff) + " " + value_text(o.coff));
    echo_record(list, n, o, irefsp, toffset);
    // A negative period is a record count, not a period, so nothing can be placed yet; read_series
    // places each record of the series.
    if (irefsp >= 0) place(h, o, irefsp, toffset, where);
    const bool cell_ok = o.col >= 1 && o.col <= g.NCOL && o.row >= 1 && o.row <= g.NROW;
    if (!cell_ok) {
      write_error_text(list,
                       fstr("\" FOR OBS\",I5,\" ROW OR COLUMN NUMBER INVALID -- \",\"STOP EXECUTION (OBS2BAS7HRP)\",/", n));
      error = true;
    }
    if (o.layer > 0) {
      if (o.layer > g.NLAY) layer_invalid(list, n, error);
    } else if (o.layer == 0) {
      layer_invalid(list, n, error);
    } else {
      read_multilayer(h, src, list, n, code_magnitude(o.layer), error);
    }
    // The weights read the cell's row and column widths, so they are worked out only for a cell
    // inside the grid.
    if (cell_ok) {
      grid_weights(o);
    } else {  // never evaluated: the run stops after the input
      o.w = {0.0f, 0.0f, 0.0f, 0.0f};
      o.rowdir = o.coldir = 0;
    }
    // Must stay the last use of this slot: read_series appends to the vector, which may move its
    // elements and leave `o` dangling when NH exceeds the reserved size.
    if (irefsp < 0) read_series(h, src, u, list, irefsp);
  }
  summary_table(h, list);
  if (error)
    stop_with_text(list, fstr("/,1X,\"ERROR: SEARCH ABOVE FOR ERROR MESSAGE(S)\",/,1X,\"STOP EXECUTION -- "
                              "(OBS2BAS7AR)\""));
  // Until this is set, OBS2BAS7SE only counts steps and OBS2BAS7OUT writes nothing.
  h.read = true;
}

// ---- simulated equivalents ------------------------------------------------------

// Whether cell (c, r) of layer k lies in the grid and is not inactive.
bool usable(const CellView& v, int c, int r, int k) {
  // The bounds are tested first so that ibound is not indexed outside a layer; the layer itself
  // must already be valid.
  return c >= 1 && c <= v.shape.ncol && r >= 1 && r <= v.shape.nrow && v.ibound[v.shape.at(c, r, k)] != 0;
}

// `m` is the 1-based count of negative-layer observations up to and including this one, and `k`
// the 1-based position in its layer list. Both are ignored for a single-layer observation.
int obs_layer(const Hob& h, const HeadObservation& o, int m, int k) {
  return o.layer > 0 ? o.layer : h.ml[static_cast<std::size_t>(m - 1)].layer[static_cast<std::size_t>(k - 1)];
}

// An observation in step tstep + 1 needs the heads at both ends of that step. With tstep = 4 it is
// due at step 4 for the earlier head and at step 5 for the later; with tstep = 0 only at step 1. A
// negative flag means omitted for the rest of the run.
bool due(const HeadObservation& o, int step) { return o.flag >= 0 && (step == o.tstep || step == o.tstep + 1); }

// Omission and re-weighting pass for the observations due at `step`.
void omit_or_reweight(Hob& h, const CellView& v, int step) {
  // Must run before evaluate() for the same step, so that no weighted head comes from an inactive
  // cell. An observation is dropped when its own cell is inactive in one of its layers; when only
  // a neighbour is, the weights are rebuilt from the cells that remain.
  Unit& list = units().listing();
  int m = 0;
  int n = 0;
  for (HeadObservation& o : h.obs) {
    ++n;
    // Counted before the due() test: skipping observations that are not due would shift the match
    // with ml.
    if (o.layer < 0) ++m;
    if (!due(o, step)) continue;
    const int nl = o.layer < 0 ? -o.layer : 1;
    for (int k = 1; k <= nl; ++k) {
      const int lay = obs_layer(h, o, m, k);
      if (!usable(v, o.col, o.row, lay)) {
        o.flag = -1;
        fput(list, "/,\" HEAD OBS#\",I5,\", ID \",A,\" IS DRY -- OMIT\",\" (OBS2BAS7SE)\"", n, o.name);
        break;
      }
      const int nc = o.col + o.coldir, nr = o.row + o.rowdir;
      // Only neighbours with a weight matter. A direction of 0 makes the neighbour the cell
      // itself, which has just passed the test.
      const bool bad = (o.w[1] != 0.0f && !usable(v, nc, o.row, lay)) ||
                       (o.w[2] != 0.0f && !usable(v, o.col, nr, lay)) || (o.w[3] != 0.0f && !usable(v, nc, nr, lay));
      if (!bad) continue;
      // One set of weights serves all layers. Rebuilding it for a deeper layer would also change
      // layers already accepted, so the observation is omitted. Weights rebuilt at the first layer
      // are still tested against the deeper ones as the loop goes on.
      if (k > 1) {
        o.flag = -1;
        fput(list,
             "/,\" HEAD OBS#\",I5,\", ID \",A,\" OMITTED BECAUSE IBOUND=0 FOR CELL(S) IN MODEL LAYER\",I10,/,"
             "\" REQUIRED FOR MULTILAYER INTERPOLATION (OBS2BAS7SE)\"",
             n, o.name, lay);
        break;
      }
      fput(list,
           "/,\" INTERPOLATION FOR HEAD OBS#\",I5,\", ID \",A,\" CHANGED\",\" BECAUSE AT LEAST ONE\",/,"
           "\" NEIGHBORING CELL REQUIRED FOR INTERPOLATION IS DRY\",\" OR INACTIVE (OBS2BAS7SE)\"",
           n, o.name);
      // Earlier weighting may have set a direction to 0, so both are derived again from the
      // offsets before the weights are rebuilt. The new weights stay in force for later steps.
      o.rowdir = o.roff < 0.0f ? -1 : 1;
      o.coldir = o.coff < 0.0f ? -1 : 1;
      const int r2 = o.row + o.rowdir, c2 = o.col + o.coldir;
      const bool rin = r2 >= 1 && r2 <= v.shape.nrow, cin = c2 >= 1 && c2 <= v.shape.ncol;
      if (!rin) o.roff = 0.0f;
      if (!cin) o.coff = 0.0f;
      const bool rowok = rin && v.ibound[v.shape.at(o.col, r2, lay)] != 0;
      const bool colok = cin && v.ibound[v.shape.at(c2, o.row, lay)] != 0;
      const bool diagok = rin && cin && v.ibound[v.shape.at(c2, r2, lay)] != 0;
      SOBS2BAS7WEIGHTS(o, o.row, o.col, r2, c2, rowok, colok, diagok);
    }
  }
}

// The interpolated head of an observation from `head` (HNEW, or HEADSTEP
// for the heads at the end of a step a restart passed over).
template <class Heads>
double interpolated(const Hob& h, const HeadObservation& o, const CellView& v, int m, const Heads& head) {
  // Sums over the layers the proportion times the weighted head of up to four cells: own, column
  // neighbour, row neighbour and diagonal, in the order of w. Where a direction is 0 the neighbour
  // index falls back on the own row or column, so weights of 0.25 four times give just the own
  // cell's head.
  const int nl = o.layer < 0 ? -o.layer : 1;
  double s = 0.0;
  for (int k = 1; k <= nl; ++k) {
    const int lay = obs_layer(h, o, m, k);
    const double p =
        o.layer < 0 ? static_cast<double>(h.ml[static_cast<std::size_t>(m - 1)].prop[static_cast<std::size_t>(k - 1)])
                    : 1.0;
    const int c2 = o.col + o.coldir, r2 = o.row + o.rowdir;
    // A neighbour of weight 0 may lie outside the grid: it is not read.
    double t = static_cast<double>(o.w[0]) * static_cast<double>(head[v.shape.at(o.col, o.row, lay)]);
    if (o.w[1] != 0.0f) t += static_cast<double>(o.w[1]) * static_cast<double>(head[v.shape.at(c2, o.row, lay)]);
    if (o.w[2] != 0.0f) t += static_cast<double>(o.w[2]) * static_cast<double>(head[v.shape.at(o.col, r2, lay)]);
    if (o.w[3] != 0.0f) t += static_cast<double>(o.w[3]) * static_cast<double>(head[v.shape.at(c2, r2, lay)]);
    s += p * t;
  }
  return s;
}

// Works in two visits. At step tstep it stores the head at the start of the observation's step in
// sim; at step tstep + 1 it moves sim towards the new head by frac. A stored 10.0, a new head of
// 12.0 and frac = 0.25 give 10.5.
template <class Heads>
void evaluate(Hob& h, const CellView& v, int step, const Heads& head) {
  int m = 0;
  for (HeadObservation& o : h.obs) {
    if (o.layer < 0) ++m;
    if (!due(o, step)) continue;
    const double s = interpolated(h, o, v, m, head);
    if (step == o.tstep) {
      o.sim = static_cast<float>(s);
      continue;
    }
    // Step 1 has no earlier visit to supply a starting head, so the head at its end is taken
    // whatever frac is.
    if (step == 1)
      o.sim = static_cast<float>(s);
    else
      o.sim = static_cast<float>(static_cast<double>(o.sim) + static_cast<double>(o.frac) * (s - o.sim));
    // The reference stands earlier in the vector, so if it falls in the same step it has already
    // been evaluated in this pass. If it was omitted there is nothing to subtract, and this
    // observation is omitted as well.
    if (o.ref > 0) {
      const HeadObservation& f = h.obs[static_cast<std::size_t>(o.ref - 1)];
      if (f.flag < 0)
        o.flag = -1;
      else
        o.sim = o.sim - f.sim;
    }
  }
}

// After a restart: the first solved step is `first`; the restart heads
// (HEADSTEP) are the heads at the end of step first - 1.  Observations that
// need them as their earlier value take them; those that lie wholly in the
// steps passed over are omitted, except where the end of step first - 1 is
// their value (the end of a step, or the first step).
void restart_catch_up(Hob& h, const CellView& v, int first) {
  // For a first solved step of 6, `before` is 5. An observation in step 3 is lost; one in step 5
  // survives only with frac of at least 1, as the heads at the start of step 5 are not available;
  // one in step 6 takes the restart heads as its earlier value.
  const int before = first - 1;
  Unit& list = units().listing();
  int n = 0;
  for (HeadObservation& o : h.obs) {
    ++n;
    if (o.flag < 0) continue;
    const bool lost = o.tstep + 1 < before || (o.tstep + 1 == before && !(o.frac >= 1.0f || before == 1));
    if (!lost) continue;
    o.flag = -1;
    fput(list, "/,\" HEAD OBS#\",I5,\", ID \",A,\" LIES BEFORE THE RESTART POINT -- OMIT (OBS2BAS7SE)\"", n, o.name);
  }
  omit_or_reweight(h, v, before);
  // Observations due at `before` as their later step take the restart
  // heads at their full weight.
  for (HeadObservation& o : h.obs)
    if (o.flag >= 0 && o.tstep + 1 == before) o.frac = 1.0f;
  evaluate(h, v, before, v.headstep);
}

}  // namespace

const Hob& hob_data() { return *HOBDATA; }

// Number of the latest step seen by OBS2BAS7SE, or 0 when no module is active.
int obs_step() { return HOBDATA.active() ? HOBDATA->OBSSTEP : 0; }

// Sets w in the order own cell, column neighbour, row neighbour, diagonal; in each case the four
// sum to 1. Depending on which offsets count and which cells can be used, the result is the own
// cell alone, a line between two cells, a plane through three, or bilinear interpolation over
// four. The cases are tested in that order, and each relies on the ones before it having returned.
void SOBS2BAS7WEIGHTS(HeadObservation& o, int row, int col, int nrow, int ncol, bool rowok, bool colok,
                      bool diagok) {
  const ModelGlobal& g = gbl();
  const float r = std::fabs(o.roff), c = std::fabs(o.coff);
  const bool roffset = r >= kOffsetEps, coffset = c >= kOffsetEps;
  float dc = 0.0f, hc = 0.0f, dr = 0.0f, hr = 0.0f;
  // A neighbour outside the grid has no width: the direction is dropped
  // below before its width could matter.
  if (roffset && nrow >= 1 && nrow <= g.NROW) {
    // Turns the offset fraction into a distance, and takes the spacing between the two cell
    // centres. Rows 100 and 200 wide with an offset of 0.25 give dc = 25 and hc = 150.
    dc = g.DELC(row) * r;
    hc = (g.DELC(row) + g.DELC(nrow)) / 2.0f;
  }
  if (coffset && ncol >= 1 && ncol <= g.NCOL) {
    dr = g.DELR(col) * c;
    hr = (g.DELR(col) + g.DELR(ncol)) / 2.0f;
  }
  const float a = roffset && coffset && hc * hr != 0.0f ? 1.0f / (hc * hr) : 0.0f;
  // No usable direction is left. Both directions are set to 0, so all four weights fall on the own
  // cell and add up to its head.
  if ((!roffset && !coffset) || (!roffset && !colok) || (!coffset && !rowok) || (!rowok && !colok)) {
    o.w = {0.25f, 0.25f, 0.25f, 0.25f};
    o.rowdir = 0;
    o.coldir = 0;
    return;
  }
  // Only the column direction is left. With rowdir = 0 the weights pair up on two cells: for dr =
  // 25 and hr = 100, f is 0.25, the weights are 0.375, 0.125, 0.375, 0.125, and the own cell gets
  // 0.75 and the column neighbour 0.25.
  if (!roffset || (!rowok && !diagok)) {
    o.rowdir = 0;
    const float f = hr > 0.0f ? dr / hr : 0.0f;
    o.w = {(1.0f - f) / 2.0f, f / 2.0f, (1.0f - f) / 2.0f, f / 2.0f};
    return;
  }
  // The same for the row direction: with coldir = 0 the first two weights both fall on the own
  // cell and the last two on the row neighbour.
  if (!coffset || (!colok && !diagok)) {
    o.coldir = 0;
    const float f = hc > 0.0f ? dc / hc : 0.0f;
    o.w = {(1.0f - f) / 2.0f, (1.0f - f) / 2.0f, f / 2.0f, f / 2.0f};
    return;
  }
  // Exactly one of the three neighbours is missing in the first three cases, and a plane through
  // the other cells is used. A weight can then be negative: without the column neighbour, dr/hr =
  // 0.5 and dc/hc = 0.25 give 0.75, 0, -0.25, 0.5. With all four cells, dr/hr = 0.25 and dc/hc =
  // 0.5 give 0.375, 0.125, 0.375, 0.125.
  if (!colok)
    o.w = {(hc - dc) * hr * a, 0.0f, (dc * hr - hc * dr) * a, hc * dr * a};
  else if (!rowok)
    o.w = {(hr - dr) * hc * a, (hc * dr - dc * hr) * a, 0.0f, dc * hr * a};
  else if (!diagok)
    o.w = {((hr - dr) * hc - dc * hr) * a, hc * dr * a, dc * hr * a, 0.0f};
  else
    o.w = {(hr - dr) * (hc - dc) * a, (hc - dc) * dr * a, (hr - dr) * dc * a, dr * dc * a};
}

// The module is created and saved even without an input unit, because OBS2BAS7SE keeps the step
// count in it.
void OBS2BAS7AR(int in, int grid) {
  Hob& h = HOBDATA.create();
  h.OBSSTEP = 0;
  if (in >= 1) read_hob(h, in);
  HOBDATA.save(grid);
}

// Call once after each solved step, in run order. The step count advances before the early return,
// so obs_step() also works in a run without head observations.
void OBS2BAS7SE(int in, int kper, int kstp, int grid) {
  Hob& h = HOBDATA.restore(grid);
  const int step = simulation_step(kper, kstp);
  const bool passed_over = step > h.OBSSTEP + 1;  // a restart passed over the steps before
  h.OBSSTEP = passed_over ? step : h.OBSSTEP + 1;
  if (in < 1 || !h.read) return;
  const CellView v = cell_view(gbl());
  // Must come before the current step's passes: it stores the earlier heads that evaluate() then
  // interpolates from.
  if (passed_over) restart_catch_up(h, v, step);
  omit_or_reweight(h, v, h.OBSSTEP);
  evaluate(h, v, h.OBSSTEP, v.hnew);
  // A simulated value that is not a finite number (an offset far outside
  // its cell makes weights of no meaning) stops the run, naming the
  // observation, instead of carrying into the sum of squares.
  int n = 0;
  for (const HeadObservation& o : h.obs) {
    ++n;
    // Omitted observations are skipped, since their sim is not used: OBS2BAS7OUT replaces it.
    if (o.flag >= 0 && !std::isfinite(o.sim))
      stop_step_result(kper, kstp, " IS NOT A FINITE NUMBER:",
                       "SIMULATED VALUE OF HEAD OBSERVATION " + std::to_string(n) + " (\"" +
                           std::string(rtrim(o.name)) + "\") IS " + value_text(o.sim));
  }
}

// The table loop must come before the save, as it puts the dry head into sim of omitted
// observations and the observation file takes sim from there. Omitted observations appear in the
// table but add nothing to the sum of squares.
void OBS2BAS7OUT(int, int grid) {
  Hob& h = HOBDATA.restore(grid);
  if (!h.read) return;
  Unit& list = units().listing();
  double sum = 0.0;
  std::string lines = obs_table_heading("HEAD AND DRAWDOWN OBSERVATIONS");
  for (HeadObservation& o : h.obs) {
    if (o.flag < 0) {
      o.sim = h.HOBDRYHEAD;
      lines += fstr("1X,A,1P,2G20.11", o.name, o.value, h.HOBDRYHEAD);
      continue;
    }
    lines += obs_table_row(o.name, o.value, o.sim, sum);
  }
  list.write(lines + obs_table_sum(sum));
  if (h.HOBSAVEUNIT > 0) {
    std::vector<float> sim, value;
    std::vector<std::string> names;
    for (const HeadObservation& o : h.obs) {
      sim.push_back(o.sim);
      value.push_back(o.value);
      names.push_back(o.name);
    }
    UOBSSAVE(h.HOBSAVEUNIT, static_cast<int>(h.obs.size()), sim, value, names, 1);
  }
}

void OBS2BAS7DEALLOC(int, int grid) { HOBDATA.release(grid); }

}  // namespace pel
