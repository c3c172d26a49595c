// Surface-water routing output files, written once per solved aquifer time
// step for every output time that fell inside it: the reach-group flow terms,
// the reach stages, the aquifer-reach exchange with a river-package file, the
// connection flows, the structure values and the routing observations.
//
// A positive unit gets comma-separated text lines under one header line; a
// negative unit gets a byte stream on the unit's magnitude (8-byte reals,
// 4-byte integers) whose header states the item counts.  Headers are written
// while ISWRHDR is 0, that is in the first budget call of the run.
//
// Each file keeps its values in output slots (SwrOutSlots): one slot per
// output time, copied at the output sub-step, or under SAVE_AVERAGE_RESULTS
// the sum of the values weighted by sub-step length over the print increment
// (over DELT when RTPRN is 0).  The slots are sized from the step's own count
// of output times, and the weighted sums of the sub-steps after the step's
// last output time are carried into the first slot of the next step, so
// every output interval is written whole.  The group terms and the face
// flows are recorded by the routing as it finishes each sub-step, and the
// routing keeps their slots (swr_output_keep): their files only write them.
// The other files evaluate their values again for every sub-step from the
// stored stages, with the term operations of the residual, when they are
// written.
#include "swr/swr_output.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "basic/global.h"
#include "swr/swr.h"
#include "swr/swr_exchange.h"
#include "swr/swr_flow.h"
#include "swr/swr_strflow.h"
#include "util/fformat.h"
#include "util/units.h"
#include "util/words.h"

namespace pel {

namespace {

static_assert(std::endian::native == std::endian::little, "the binary files hold reals as the machine stores them");

using swrnum::z;

// ---- sub-steps and output times ----------------------------------------------

const SwrSubstep& sub(const SwrState& s, int k) { return s.SWRSUBSTEP[z(k)]; }
bool output_time(const SwrState& s, int k) { return sub(s, k).ival[0] > 0; }
double sub_length(const SwrState& s, int k) { return sub(s, k).dval[1]; }
// Fraction of the aquifer step elapsed at the end of sub-step k; the cell
// heads are interpolated by it only with weighted heads.
double head_fraction(const SwrState& s, int k) { return s.IWGTHDS != 0 ? sub(s, k).dval[2] : 1.0; }

int sub_steps(const SwrState& s) { return std::clamp(s.KSWR, 0, static_cast<int>(s.SWRSUBSTEP.size())); }

// 1 / RTPRN, or 1 / DELT when output is at the end of each step only.
double weight_factor(const SwrState& s) {
  const double d = s.RTPRN != 0.0f ? static_cast<double>(s.RTPRN) : static_cast<double>(bas().DELT);
  return d > 0.0 ? 1.0 / d : 0.0;
}

// The sub-step whose terms are evaluated.
void set_substep(SwrState& s, int k) {
  s.KSWRCUR = k;
  s.SWRDTD = sub_length(s, k);
}

std::span<const double> group_stages(const SwrState& s, int k) {
  const auto n = static_cast<std::size_t>(s.NRCHGRP);
  return {s.GSTGSUB.data() + static_cast<std::size_t>(k) * n, n};
}
const double* reach_stages(const SwrState& s, int k) {
  return s.STGSUB.data() + static_cast<std::size_t>(k) * static_cast<std::size_t>(s.NREACHES);
}

double step_start() { return static_cast<double>(static_cast<float>(bas().TOTIM - bas().DELT)); }

// Walks the output times of the step: `f(k, n, t)` for each sub-step k that
// ends at an output time, n its slot, t the time at its end.
template <class F>
void for_output_times(const SwrState& s, F&& f) {
  double t = step_start();
  int n = 0;
  for (int k = 1; k <= sub_steps(s); ++k) {
    t += sub_length(s, k);
    if (output_time(s, k)) f(k, ++n, t);
  }
}

// The slot rule for one file, a sub-step at a time.  `slots_start` opens
// the step (kper, kstp) for `width` values a sub-step: with `keep` every
// slot of the step stays for later readers, else one slot serves them in
// turn; filling the same step again starts from the same carry.
void slots_start(SwrState& s, SwrOutSlots& o, int width, bool keep, int kper, int kstp) {
  const auto w = static_cast<std::size_t>(width);
  if (o.width != width) {
    // A new layout (another stress period's geometry) starts without carry.
    o.carry.assign(w, 0.0);
    o.carry0.assign(w, 0.0);
  } else if (o.kper == kper && o.kstp == kstp) {
    o.carry = o.carry0;
  } else {
    o.carry0 = o.carry;
  }
  o.width = width;
  o.kper = kper;
  o.kstp = kstp;
  o.keep = keep;
  o.open = 1;
  if (o.value.size() < w) o.value.resize(w);
  std::fill_n(o.value.begin(), w, 0.0);
  if (s.ISAVEAVG != 0) std::copy(o.carry.begin(), o.carry.end(), o.value.begin());
  o.work.resize(w);
}

// Sub-step k's values in `o.work` into the open slot; true when sub-step k
// ends at an output time (the slot is then complete: `slots_next` must
// follow once it is read).
bool slots_take(const SwrState& s, SwrOutSlots& o, int k) {
  const auto w = static_cast<std::size_t>(o.width);
  double* d = o.slot(o.keep ? o.open : 1);
  const bool out = output_time(s, k);
  if (s.ISAVEAVG != 0) {
    const double f = sub_length(s, k) * weight_factor(s);
    for (std::size_t i = 0; i < w; ++i) d[i] += f * o.work[i];
  } else if (out) {
    std::copy_n(o.work.begin(), w, d);
  }
  return out;
}
void slots_next(const SwrState& s, SwrOutSlots& o) {
  const auto w = static_cast<std::size_t>(o.width);
  ++o.open;
  if (o.keep) {
    const std::size_t end = static_cast<std::size_t>(o.open) * w;
    if (o.value.size() < end) o.value.resize(end);
    std::fill_n(o.value.begin() + static_cast<std::ptrdiff_t>(end - w), w, 0.0);
  } else if (s.ISAVEAVG != 0) {
    std::fill_n(o.value.begin(), w, 0.0);
  }
}
// The weighted sums of the sub-steps after the step's last output time
// open the next step.
void slots_end(const SwrState& s, SwrOutSlots& o) {
  if (s.ISAVEAVG == 0) return;
  const double* d = o.slot(o.keep ? o.open : 1);
  std::copy_n(d, o.carry.size(), o.carry.begin());
}

// The slots of one file filled by the file itself: `eval(k, out)` writes
// the `width` values of sub-step k; `done(k, n, t, slot)` takes output time
// n (sub-step k ending at time t) as soon as its slot is complete.  Every
// sub-step is evaluated, so the term fields are left at the step's last
// sub-step.
template <class Eval, class Done>
void fill_slots(SwrState& s, SwrOutSlots& o, int width, bool keep, int kper, int kstp, Eval&& eval, Done&& done) {
  slots_start(s, o, width, keep, kper, kstp);
  double t = step_start();
  for (int k = 1; k <= sub_steps(s); ++k) {
    t += sub_length(s, k);
    eval(k, o.work.data());
    if (slots_take(s, o, k)) {
      done(k, o.open, t, static_cast<const double*>(o.slot(keep ? o.open : 1)));
      slots_next(s, o);
    }
  }
  slots_end(s, o);
}

// Whether the routing kept a file's slots for step (kper, kstp).
bool kept_for(const SwrOutSlots& o, int width, int kper, int kstp) {
  return o.keep && o.width == width && o.kper == kper && o.kstp == kstp;
}

// ---- files ------------------------------------------------------------------------

Unit* file_of(int unit) { return unit == 0 ? nullptr : units().get(std::abs(unit)); }

void put_time(Unit& u, double t, double dt, int kper, int kstp, int k) {
  u.write_r8(t);
  u.write_r8(dt);
  u.write_i4(kper);
  u.write_i4(kstp);
  u.write_i4(k);
}
void put_reals(Unit& u, const double* v, std::size_t n) { u.write_bytes(v, n * sizeof(double)); }

// The bytes of one binary record, gathered so that the record is one write.
struct Record {
  std::vector<char> bytes;
  template <class T>
  void put(T v) {
    const char* p = reinterpret_cast<const char*>(&v);
    bytes.insert(bytes.end(), p, p + sizeof v);
  }
  void put_time(double t, double dt, int kper, int kstp, int k) {
    put(t);
    put(dt);
    for (int v : {kper, kstp, k}) put(static_cast<std::int32_t>(v));
  }
  void put(const Record& r) { bytes.insert(bytes.end(), r.bytes.begin(), r.bytes.end()); }
  void put(const double* v, std::size_t n) {
    const char* p = reinterpret_cast<const char*>(v);
    bytes.insert(bytes.end(), p, p + n * sizeof(double));
  }
  void write(Unit& u) {
    u.write_bytes(bytes.data(), bytes.size());
    bytes.clear();
  }
};

// ---- structures ------------------------------------------------------------------------

// What the structure routines keep of a structure: its last discharge
// (positive out of its reach), its current setting (top and bottom) and the
// operated value of each sub-step.
double str_qlast(const SwrStructure& st) { return st.STRQLAST; }
double& str_set_top(SwrStructure& st) { return st.STROPSTATE[4]; }
double& str_set_bottom(SwrStructure& st) { return st.STROPSTATE[5]; }
double str_history(const SwrStructure& st, int k) {
  return k >= 1 && static_cast<std::size_t>(k) <= st.STRSTEPVAL.size() ? st.STRSTEPVAL[z(k)] : 0.0;
}

}  // namespace

void SGWF2SWR7STRSET(SwrState& s, int r, int k) {
  SwrReach& rc = s.reach(r);
  if (rc.ISWRBND == 0 || rc.NSTROPR < 1 || rc.NSTRUCT < 1) return;
  const double stage = reach_stages(s, k)[z(r)];
  for (SwrStructure& st : rc.STRUCT) {
    const double K = str_history(st, k);
    switch (st.ISTRTYPE) {
      case 3:
      case 12: str_set_top(st) = str_set_bottom(st) = K; break;
      case 8:
        str_set_top(st) = std::max(stage, st.STRINV) + 100.0;
        str_set_bottom(st) = K;
        break;
      case 9:
      case 10:
        str_set_top(st) = K;
        str_set_bottom(st) = st.STRINV;
        break;
      default: break;
    }
  }
}

void swr_structure_settings_at(SwrState& s, int k) {
  for (int r = 1; r <= s.NREACHES; ++r) SGWF2SWR7STRSET(s, r, k);
}

namespace {

int structure_count(const SwrState& s) {
  int n = 0;
  for (const SwrReach& rc : s.REACH) n += static_cast<int>(rc.STRUCT.size());
  return n;
}

// ---- aquifer layers ----------------------------------------------------------------------

int connected_layers(const SwrReach& rc) { return std::max(rc.LAYEND - rc.LAYSTR + 1, 0); }
int reach_layer_count(const SwrState& s) {
  int n = 0;
  for (const SwrReach& rc : s.REACH) n += connected_layers(rc);
  return n;
}
// Layer L's exchange record of a reach (zeros where the exchange keeps none).
const std::array<double, 5>& layer_record(const SwrReach& rc, int L) {
  static const std::array<double, 5> none{};
  return L >= 1 && static_cast<std::size_t>(L) <= rc.AQLAY.size() ? rc.AQLAY[z(L)] : none;
}

// ---- observations --------------------------------------------------------------------------

bool observations_of(const SwrState& s, int type) {
  for (const SwrObs& o : s.SWROBS)
    if (o.IOBSTYPE == type) return true;
  return false;
}
// The observations' values per sub-step, as far as their storage goes.
int observed_steps(const SwrState& s) {
  return s.OBSSTEPVAL.allocated() ? std::min(sub_steps(s), s.OBSSTEPVAL.extent(1)) : 0;
}

// ---- connection faces --------------------------------------------------------------------------

int face_count(const SwrState& s) {
  int n = 0;
  for (const SwrGroup& g : s.RCHGRP) n += std::max(g.NRGCONN, 0);
  return n;
}

// Flow and velocity of every face of group g, as the last connection flows
// left them (0 for an inactive group).
void group_faces(const SwrGroup& g, double* out) {
  for (int c = 0; c < g.NRGCONN; ++c) {
    const bool live = !g.GRPINACT && static_cast<std::size_t>(c) < g.GFACE.size();
    out[0] = live ? g.GFACE[static_cast<std::size_t>(c)][0] : 0.0;
    out[1] = live ? g.GFACE[static_cast<std::size_t>(c)][3] : 0.0;
    out += 2;
  }
}

// ---- group terms ------------------------------------------------------------------------------

// Per group: stage, QPFLOW, QLATFLOW, QUZFLOW, RAIN, EVAP, QAQFLOW, QNFLOW,
// QEXTFLOW, QBCFLOW, QCRFLOW, VOLUME, DV.
constexpr int kGroupValues = 13;
// Places in SwrGroup::QTERMS of the terms SGWF2SWR7GRPTERMS records.
enum { kRain = 1, kEvap = 2, kAquifer = 3, kStructure = 5, kSpecified = 6, kStorage = 7 };

// The values of group g as the record of its terms at group stages x left
// them.
void group_values(const SwrState& s, int g, std::span<const double> x, double* o) {
  const SwrGroup& gr = s.group(g);
  double lat = 0.0, uz = 0.0, ext = 0.0;
  for (int r : gr.REACH) {
    const SwrReach& rc = s.reach(r);
    if (rc.ISWRBND == 0) continue;
    lat += rc.QLATTERM;
    uz += rc.QUZTERM;
    ext += rc.QEXTTERM;
  }
  const bool faces = !gr.GRPINACT && gr.NRGCONN > 0;
  const auto& q = gr.QTERMS;
  o[0] = x[z(g)];
  o[1] = faces ? gr.QPFLOW : 0.0;
  o[2] = lat;
  o[3] = uz;
  o[4] = q[kRain];
  o[5] = q[kEvap];
  o[6] = q[kAquifer];
  o[7] = faces ? gr.QNFLOW : 0.0;
  o[8] = ext;
  o[9] = q[kStructure];
  o[10] = q[kSpecified];
  o[11] = gr.RGVOLUME;
  o[12] = q[kStorage];
}

// The connection flows of group g's reaches at the group stages x: the face
// records and the group's inflow and outflow from connections.
void group_connections(SwrState& s, SwrGroup& g, std::span<const double> x) {
  g.QPFLOW = g.QNFLOW = 0.0;
  if (g.GRPINACT || g.NRGCONN <= 0) return;
  for (int r : g.REACH) {
    SGWF2SWR7CONNFLOW(s, r, x);
    g.QPFLOW += s.reach(r).QCONNIN;
    g.QNFLOW += s.reach(r).QCONNOUT;
  }
}

// ---- structure values ----------------------------------------------------------------------------

// The discharge of a structure of reach r at the group stages x, once the
// reach's connection flows were evaluated there: a structure toward another
// reach keeps the discharge of that evaluation; one out of the network is
// evaluated here, so every output time has its own.
double structure_discharge(SwrState& s, int r, SwrStructure& st, std::span<const double> x) {
  if (st.ISTRCONN < 1) st.STRQLAST = SGWF2SWR7STRFLOW(s, st, r, x);
  return str_qlast(st);
}

// The two gate values v and w of a structure of reach r at sub-step k.
void gate_values(const SwrState& s, int r, int k, SwrStructure& st, double& v, double& w) {
  v = w = 0.0;
  switch (st.ISTRTYPE) {
    case 2:
      if (st.ISTRBND == 2) v = reach_stages(s, k)[z(r)] - s.reach(r).GBELEV + st.STRINV;
      break;
    case 6:
      v = st.STRINV + st.STRVAL;
      w = st.STRVAL;
      break;
    case 7:
      v = str_set_top(st);
      w = v - st.STRINV;
      break;
    // The operated values of sub-step k: its setting as restored.
    case 8: v = str_set_bottom(st); break;
    case 9:
    case 10:
      v = str_set_top(st);
      w = v - st.STRINV;
      break;
    case 12: v = str_set_top(st); break;
    default: break;
  }
}

}  // namespace

// ---- reach-group flow file -----------------------------------------------------------------------

void SGWF2SWR7PRGF(int kper, int kstp) {
  SwrState& s = swr();
  if (s.ISWRPRGF == 0 || s.NRCHGRP < 1) return;
  Unit* u = file_of(s.ISWRPRGF);
  const bool text = s.ISWRPRGF > 0;
  if (u && s.ISWRHDR == 0) {
    if (text)
      u->write_line(
          "TOTTIME,SWRDT,KPER,KSTP,KSWR,RCHGRP,STAGE,QPFLOW,QLATFLOW,QUZFLOW,RAIN,EVAP,QAQFLOW,"
          "QNFLOW,QEXTFLOW,QBCFLOW,QCRFLOW,DV,INF-OUT,VOLUME");
    else
      u->write_i4(s.NRCHGRP);
  }
  const int width = s.NRCHGRP * kGroupValues;
  if (!u || !kept_for(s.GRPOUT, width, kper, kstp)) return;
  std::string buf;
  Record rec;
  rec.bytes.reserve(text ? 0 : 28 + static_cast<std::size_t>(s.NRCHGRP) * 14 * sizeof(double));
  std::vector<double> row(14);
  for_output_times(s, [&](int k, int n, double t) {
    const double dt = sub_length(s, k);
    const double* v = s.GRPOUT.slot(n);
    buf.clear();
    if (!text) rec.put_time(t, dt, kper, kstp, k);
    for (int g = 1; g <= s.NRCHGRP; ++g) {
      const double* o = v + z(g) * kGroupValues;
      // STAGE, the ten terms, DV, INF-OUT, VOLUME.
      double sum = o[12];
      for (int i = 1; i <= 10; ++i) sum += o[i];
      std::copy(o, o + 11, row.begin());
      row[11] = o[12];
      row[12] = sum;
      row[13] = o[11];
      if (text)
        buf += fstr("2(E10.3,\",\"),4(I10,\",\"),E15.8,\",\",13(E15.8,\",\")", t, dt, kper, kstp, k, g, row);
      else
        rec.put(row.data(), row.size());
    }
    if (text)
      u->write(buf);
    else
      rec.write(*u);
  });
}

// ---- output slots kept by the routing ------------------------------------------------------------

void swr_output_keep_start(SwrState& s, int kper, int kstp) {
  if (s.NRCHGRP < 1) return;
  // Room for the output times the print increment gives the step (no more
  // than its sub-steps), so a step does not grow the slots while routing.
  const float delt = bas().DELT;
  const double times = s.RTPRN > 0.0f ? std::floor(static_cast<double>(delt) / s.RTPRN) + 2.0 : 2.0;
  const auto slots = static_cast<std::size_t>(std::min(times, static_cast<double>(s.SWRSUBSTEP.size() + 1)));
  auto open = [&](SwrOutSlots& o, int width) {
    slots_start(s, o, width, true, kper, kstp);
    o.value.reserve(slots * static_cast<std::size_t>(width));
    o.at.resize(static_cast<std::size_t>(s.NRCHGRP));
  };
  if (s.ISWRPRGF != 0) {
    open(s.GRPOUT, s.NRCHGRP * kGroupValues);
    for (int g = 1; g <= s.NRCHGRP; ++g) s.GRPOUT.at[z(g)] = z(g) * kGroupValues;
  }
  if (s.ISWRPQM != 0) {
    open(s.QMOUT, 2 * face_count(s));
    std::size_t at = 0;
    for (int g = 1; g <= s.NRCHGRP; ++g) {
      s.QMOUT.at[z(g)] = at;
      at += 2 * static_cast<std::size_t>(std::max(s.group(g).NRGCONN, 0));
    }
  }
}

namespace {
// Whether the routing keeps these slots in its current routing.
bool keeping(const SwrState& s, const SwrOutSlots& o, int unit) {
  return unit != 0 && o.keep && o.at.size() == static_cast<std::size_t>(s.NRCHGRP);
}
}  // namespace

void swr_output_keep_group(SwrState& s, int g, std::span<const double> x) {
  if (keeping(s, s.GRPOUT, s.ISWRPRGF)) group_values(s, g, x, s.GRPOUT.work.data() + s.GRPOUT.at[z(g)]);
  if (keeping(s, s.QMOUT, s.ISWRPQM)) group_faces(s.group(g), s.QMOUT.work.data() + s.QMOUT.at[z(g)]);
}

void swr_output_keep(SwrState& s, int k) {
  if (keeping(s, s.GRPOUT, s.ISWRPRGF) && slots_take(s, s.GRPOUT, k)) slots_next(s, s.GRPOUT);
  if (keeping(s, s.QMOUT, s.ISWRPQM) && slots_take(s, s.QMOUT, k)) slots_next(s, s.QMOUT);
}

void swr_output_keep_end(SwrState& s) {
  if (keeping(s, s.GRPOUT, s.ISWRPRGF)) slots_end(s, s.GRPOUT);
  if (keeping(s, s.QMOUT, s.ISWRPQM)) slots_end(s, s.QMOUT);
}

// ---- stage file and stage observations ------------------------------------------------------------

namespace {

// The stage slots, which the aquifer-reach and structure files read too.
void fill_stage_slots(SwrState& s, int kper, int kstp) {
  fill_slots(
      s, s.STGOUT, s.NREACHES, true, kper, kstp,
      [&](int k, double* out) {
        const double* v = reach_stages(s, k);
        std::copy(v, v + s.NREACHES, out);
      },
      [](int, int, double, const double*) {});
}
bool stage_slots_of(const SwrState& s, int kper, int kstp) {
  return s.STGOUT.width == s.NREACHES && s.STGOUT.kper == kper && s.STGOUT.kstp == kstp;
}

}  // namespace

void SGWF2SWR7PSTG(int kper, int kstp) {
  SwrState& s = swr();
  if (s.NREACHES < 1) return;
  fill_stage_slots(s, kper, kstp);
  if (Unit* u = file_of(s.ISWRPSTG)) {
    const bool text = s.ISWRPSTG > 0;
    if (s.ISWRHDR == 0) {
      if (text) {
        std::vector<int> names(static_cast<std::size_t>(s.NREACHES));
        for (int r = 1; r <= s.NREACHES; ++r) names[z(r)] = r;
        u->write(fstr("\"TOTIME         ,SWRDT          ,KPER      ,KSTP      ,\",\"KSWR      ,\","
                      "100(10(:,\"STAGE\",I10.10,\",\"))",
                      names));
      } else {
        u->write_i4(s.NREACHES);
      }
    }
    const auto n = static_cast<std::size_t>(s.NREACHES);
    for_output_times(s, [&](int k, int slot, double t) {
      const double dt = sub_length(s, k);
      const double* v = s.STGOUT.slot(slot);
      if (text) {
        u->write(fstr("2(E15.7,\",\"),3(I10,\",\"),100(10(E15.7,\",\"))", t, dt, kper, kstp, k,
                      std::span<const double>(v, n)));
      } else {
        put_time(*u, t, dt, kper, kstp, k);
        put_reals(*u, v, n);
      }
    });
  }
  const int last = observed_steps(s);
  for (int o = 1; o <= s.NSWROBS; ++o) {
    const SwrObs& ob = s.SWROBS[z(o)];
    if (ob.IOBSTYPE < 1 || ob.IOBSTYPE > 3) continue;
    const int r = ob.IOBSLOC;
    const double bottom = s.reach(r).GBELEV;
    for (int k = 1; k <= last; ++k) {
      const double stage = reach_stages(s, k)[z(r)];
      s.OBSSTEPVAL(o, k) = ob.IOBSTYPE == 1 ? stage : ob.IOBSTYPE == 2 ? stage - bottom : bottom;
    }
  }
}

// ---- aquifer-reach flow file and river-package file ---------------------------------------------------

void SGWF2SWR7PQAQ(int kper, int kstp) {
  SwrState& s = swr();
  if (s.NREACHES < 1) return;
  Unit* u = file_of(s.ISWRPQAQ);
  Unit* riv = s.IURIV > 0 ? file_of(s.IURIV) : nullptr;
  const ModelGlobal& mg = gbl();
  if (s.ISWRHDR == 0) {
    if (u && s.ISWRPQAQ > 0)
      u->write_line(
          "TOTIME    ,SWRDT     ,KPER      ,KSTP      ,KSWR      ,REACH     ,LAYER     ,GBELEV    ,"
          "STAGE     ,DEPTH     ,HEAD      ,WETPERM   ,CONDUCT   ,HEADDIFF  ,QAQFLOW");
    else if (u)
      u->write_i4(s.NREACHES);
    if (riv) {
      int most = 0;
      for (const SwrReach& rc : s.REACH) most += rc.KRCH < 0 ? mg.NLAY : 1;
      riv->write_line("#PELAGOR RIV PACKAGE CREATED BY VID1");
      riv->write(fstr("1X,I9,1X,I9", most, 0));
    }
  }
  if (u || riv) {
    if (!stage_slots_of(s, kper, kstp)) fill_stage_slots(s, kper, kstp);
    int entries = 0;
    for (const SwrReach& rc : s.REACH)
      if (rc.ISWRBND != 0 || s.IRIVALL != 0) entries += connected_layers(rc);
    const bool text = s.ISWRPQAQ > 0;
    const Shape shape = mg.shape();
    const bool heads = mg.HNEW.allocated() && mg.HEADSTEP.allocated();
    std::string buf, rbuf;
    Record rec, counts;  // counts: the layer count of every reach, ahead of every binary output time
    if (u && !text)
      for (const SwrReach& rc : s.REACH) counts.put(static_cast<std::int32_t>(connected_layers(rc)));
    auto eval = [&](int k, double* out) {
      s.KSWRCUR = k;
      const double* stage = reach_stages(s, k);
      for (int r = 1; r <= s.NREACHES; ++r) {
        SGWF2SWR7AQFLOW(r, stage[z(r)]);
        const SwrReach& rc = s.reach(r);
        for (int L = rc.LAYSTR; L <= rc.LAYEND; ++L) {
          const auto& a = layer_record(rc, L);
          out[0] = a[1];
          out[1] = a[2];
          out[2] = a[3];
          out[3] = a[4];
          out += 4;
        }
      }
    };
    auto done = [&](int k, int n, double t, const double* q) {
      const double dt = sub_length(s, k);
      const double F = head_fraction(s, k);
      const double* stage = s.STGOUT.slot(n);
      if (u && !text) {
        rec.put(counts);
        rec.put(t);
        rec.put(dt);
        for (int v : {kper, kstp, k}) rec.put(static_cast<std::int32_t>(v));
      }
      buf.clear();
      rbuf.clear();
      if (riv)
        rbuf = fstr("2(I10),10X,\"STRESS PERIOD\",1X,I5,1X,\"TIME STEP\",1X,I5,1X,\"VID1 TIME STEP\",1X,I5,1X,"
                    "\"TOTIM\",1X,G10.3",
                    entries, 0, kper, kstp, k, t);
      for (int r = 1; r <= s.NREACHES; ++r) {
        const SwrReach& rc = s.reach(r);
        const double st = stage[z(r)];
        const double depth = st - rc.GBELEV;
        for (int L = rc.LAYSTR; L <= rc.LAYEND; ++L, q += 4) {
          double head = 0.0;
          if (heads && L >= 1 && L <= mg.NLAY) {
            const std::size_t c = shape.at(rc.JRCHCOL, rc.IRCHROW, L);
            head = static_cast<double>(mg.HEADSTEP.flat()[c]) * (1.0 - F) + mg.HNEW.flat()[c] * F;
          }
          if (u && text) {
            buf += fstr("2(E10.3,\",\"),5(I10,\",\"),8(E10.3,\",\")", t, dt, kper, kstp, k, r, L, rc.GBELEV, st,
                        depth, head, q[0], q[1], q[2], q[3]);
          } else if (u) {
            rec.put(static_cast<std::int32_t>(L));
            const double v[8] = {rc.GBELEV, st, depth, head, q[0], q[1], q[2], q[3]};
            rec.put(v, 8);
          }
          if (riv && (rc.ISWRBND != 0 || s.IRIVALL != 0)) {
            const double cond = rc.ISWRBND != 0 ? q[1] : 0.0;
            rbuf += mg.FREEFLAG != 0
                        ? fstr("3(1X,I9),3(1X,G15.7),10X,\"REACH\",1X,I6.6", L, rc.IRCHROW, rc.JRCHCOL, st, cond,
                               rc.GBELEV, r)
                        : fstr("3(1X,I9),F10.3,F10.3,F10.3,10X,\"REACH\",1X,I6.6", L, rc.IRCHROW, rc.JRCHCOL, st,
                               cond, rc.GBELEV, r);
          }
        }
      }
      if (u && text) u->write(buf);
      if (u && !text) rec.write(*u);
      if (riv) riv->write(rbuf);
    };
    fill_slots(s, s.QAQOUT, 4 * reach_layer_count(s), false, kper, kstp, eval, done);
  }
  if (observations_of(s, 20)) {
    const int last = observed_steps(s);
    for (int o = 1; o <= s.NSWROBS; ++o) {
      const SwrObs& ob = s.SWROBS[z(o)];
      if (ob.IOBSTYPE != 20) continue;
      const int r = ob.IOBSLOC;
      const SwrReach& rc = s.reach(r);
      const int lo = ob.IOBSLOC2 != 0 ? ob.IOBSLOC2 : rc.LAYSTR, hi = ob.IOBSLOC2 != 0 ? ob.IOBSLOC2 : rc.LAYEND;
      for (int k = 1; k <= last; ++k) {
        s.KSWRCUR = k;
        SGWF2SWR7AQFLOW(r, reach_stages(s, k)[z(r)]);
        double sum = 0.0;
        for (int L = lo; L <= hi; ++L) sum += layer_record(rc, L)[4];
        s.OBSSTEPVAL(o, k) = sum;
      }
    }
  }
}

// ---- connection-flow file and FLOW observations ----------------------------------------------------

void SGWF2SWR7PQM(int kper, int kstp) {
  SwrState& s = swr();
  if (s.NRCHGRP < 1) return;
  if (Unit* u = file_of(s.ISWRPQM)) {
    const bool text = s.ISWRPQM > 0;
    if (s.ISWRHDR == 0) {
      if (text) {
        u->write_line(
            "TOTIME         ,SWRDT          ,KPER      ,KSTP      ,KSWR      ,RCHGRP    ,REACHC    ,CONNREACH ,"
            "QLATFLOW       ,VLATFLOW        ");
      } else {
        int groups = 0;
        for (const SwrGroup& g : s.RCHGRP) groups += g.NRGCONN > 0 ? 1 : 0;
        u->write_i4(groups);
        u->write_i4(face_count(s));
        for (const SwrGroup& g : s.RCHGRP) {
          if (g.NRGCONN <= 0) continue;
          u->write_i4(g.NRGCONN);
          for (int c = 0; c < g.NRGCONN; ++c) {
            u->write_i4(std::abs(g.IRGCONNIN[static_cast<std::size_t>(c)]));
            u->write_i4(std::abs(g.IRGCONNOUT[static_cast<std::size_t>(c)]));
          }
        }
      }
    }
    const int width = 2 * face_count(s);
    if (kept_for(s.QMOUT, width, kper, kstp)) {
      std::string buf;
      for_output_times(s, [&](int k, int n, double t) {
        const double dt = sub_length(s, k);
        const double* v = s.QMOUT.slot(n);
        if (!text) {
          put_time(*u, t, dt, kper, kstp, k);
          put_reals(*u, v, static_cast<std::size_t>(width));
          return;
        }
        buf.clear();
        for (int g = 1; g <= s.NRCHGRP; ++g) {
          const SwrGroup& gr = s.group(g);
          for (int c = 0; c < gr.NRGCONN; ++c, v += 2)
            buf += fstr("2(E15.7,\",\"),6(I10,\",\"),E15.7,\",\",E15.7", t, dt, kper, kstp, k, g,
                        std::abs(gr.IRGCONNIN[static_cast<std::size_t>(c)]),
                        std::abs(gr.IRGCONNOUT[static_cast<std::size_t>(c)]), v[0], v[1]);
        }
        u->write(buf);
      });
    }
  }
  if (observations_of(s, 10)) {
    const int last = observed_steps(s);
    for (int o = 1; o <= s.NSWROBS; ++o) {
      const SwrObs& ob = s.SWROBS[z(o)];
      if (ob.IOBSTYPE != 10) continue;
      SwrGroup& g = s.group(s.reach(ob.IOBSLOC).IRG);
      int face = -1;
      for (int c = 0; c < g.NRGCONN; ++c)
        if (std::abs(g.IRGCONNOUT[static_cast<std::size_t>(c)]) == ob.IOBSLOC2) face = c;
      if (face < 0) continue;  // no connection to that reach: the value stays as it was
      for (int k = 1; k <= last; ++k) {
        set_substep(s, k);
        for (int c = 0; c < g.NRGCONN; ++c) SGWF2SWR7STRSET(s, std::abs(g.IRGCONNOUT[static_cast<std::size_t>(c)]), k);
        group_connections(s, g, group_stages(s, k));
        const bool live = !g.GRPINACT && static_cast<std::size_t>(face) < g.GFACE.size();
        s.OBSSTEPVAL(o, k) = live ? g.GFACE[static_cast<std::size_t>(face)][0] : 0.0;
      }
    }
  }
}

// ---- structure-flow file and STRUCTURE observations ----------------------------------------------------

void SGWF2SWR7PSTR(int kper, int kstp) {
  SwrState& s = swr();
  if (s.NREACHES < 1) return;
  if (Unit* u = file_of(s.ISWRPSTR)) {
    const bool text = s.ISWRPSTR > 0;
    if (s.ISWRHDR == 0) {
      if (text)
        u->write_line(
            "TOTIME         ,SWRDT          ,KPER      ,KSTP      ,KSWR      ,REACH     ,STRUCTURE ,"
            "USSTAGE        ,DSSTAGE        ,GATEELEV       ,OPENING        ,STRFLOW    ");
      else
        u->write_i4(s.NREACHES);
    }
    if (!stage_slots_of(s, kper, kstp)) fill_stage_slots(s, kper, kstp);
    std::string buf;
    Record record, counts;  // counts: the structure count of every reach, ahead of every binary output time
    if (!text)
      for (const SwrReach& rc : s.REACH) counts.put(static_cast<std::int32_t>(rc.STRUCT.size()));
    auto eval = [&](int k, double* out) {
      set_substep(s, k);
      const std::span<const double> x = group_stages(s, k);
      for (int r = 1; r <= s.NREACHES; ++r) {
        SwrReach& rc = s.reach(r);
        if (rc.STRUCT.empty()) continue;
        SGWF2SWR7STRSET(s, r, k);
        SGWF2SWR7CONNFLOW(s, r, x);
        for (SwrStructure& st : rc.STRUCT) {
          double v = 0, w = 0;
          gate_values(s, r, k, st, v, w);
          out[0] = structure_discharge(s, r, st, x);
          out[1] = v;
          out[2] = w;
          out += 3;
        }
      }
    };
    auto done = [&](int k, int n, double t, const double* q) {
      const double dt = sub_length(s, k);
      const double* stage = s.STGOUT.slot(n);
      if (!text) {
        record.put(counts);
        record.put(t);
        record.put(dt);
        for (int v : {kper, kstp, k}) record.put(static_cast<std::int32_t>(v));
      }
      buf.clear();
      for (int r = 1; r <= s.NREACHES; ++r) {
        SwrReach& rc = s.reach(r);
        int j = 0;
        for (SwrStructure& st : rc.STRUCT) {
          ++j;
          const double v = q[1], w = q[2];
          double ds = st.ISTRCONN >= 1 && st.ISTRCONN <= s.NREACHES ? stage[z(st.ISTRCONN)] : -999.0;
          double gate = 0.0, opening = 0.0;
          if (st.ISTRTYPE >= 6 && st.ISTRTYPE <= 10) {
            gate = v;
            opening = w;
          }
          if (st.ISTRTYPE == 12 || (st.ISTRTYPE == 2 && st.ISTRBND == 2)) ds = v;
          const double rec[5] = {stage[z(r)], ds, gate, opening, -q[0]};
          q += 3;
          // The structure's own record of this output time.
          if (n >= 1 && static_cast<std::size_t>(n) <= st.STRPRTVAL.size())
            st.STRPRTVAL[z(n)] = {rec[1], rec[2], rec[3], rec[4]};
          if (text)
            buf += fstr("G15.5,\",\",G15.5,5(\",\",I10),5(\",\",G15.5)", t, dt, kper, kstp, k, r, j, rec[0], rec[1],
                        rec[2], rec[3], rec[4]);
          else
            record.put(rec, 5);
        }
      }
      if (text)
        u->write(buf);
      else
        record.write(*u);
    };
    fill_slots(s, s.STROUT, 3 * structure_count(s), false, kper, kstp, eval, done);
  }
  if (observations_of(s, 30)) {
    const int last = observed_steps(s);
    for (int o = 1; o <= s.NSWROBS; ++o) {
      const SwrObs& ob = s.SWROBS[z(o)];
      if (ob.IOBSTYPE != 30) continue;
      const int r = ob.IOBSLOC;
      SwrReach& rc = s.reach(r);
      if (ob.IOBSLOC2 < 1 || static_cast<std::size_t>(ob.IOBSLOC2) > rc.STRUCT.size()) continue;
      for (int k = 1; k <= last; ++k) {
        set_substep(s, k);
        SGWF2SWR7STRSET(s, r, k);
        const std::span<const double> x = group_stages(s, k);
        SGWF2SWR7CONNFLOW(s, r, x);
        s.OBSSTEPVAL(o, k) = -structure_discharge(s, r, rc.STRUCT[z(ob.IOBSLOC2)], x);
      }
    }
  }
}

// ---- routing observation file ------------------------------------------------------------------------

void SGWF2SWR7POBS(int kper, int kstp) {
  (void)kper;
  (void)kstp;
  SwrState& s = swr();
  if (s.NSWROBS < 1 || !s.OBSVAL.allocated()) return;
  Unit* u = file_of(s.IUSWROBS);
  const bool text = s.IUSWROBS > 0;
  if (u && s.ISWRHDR == 0) {
    if (text) {
      std::string h = "TOTIME              ";
      for (const SwrObs& o : s.SWROBS) h += "," + fixed_width(o.OBSNAME, 20);
      u->write_line(h + " ");
    } else {
      u->write_i4(s.NSWROBS);
      for (const SwrObs& o : s.SWROBS) u->write_text(o.OBSNAME, 20);
    }
  }
  const bool all = s.IOBSALL != 0;
  const double W = weight_factor(s);
  const int last = observed_steps(s);
  double t = static_cast<double>(static_cast<float>(bas().TOTIM - bas().DELT));
  std::string buf;
  for (int k = 1; k <= last; ++k) {
    t += sub_length(s, k);
    const double f = all ? 1.0 : sub_length(s, k) * W;
    for (int o = 1; o <= s.NSWROBS; ++o) s.OBSVAL(o) += s.OBSSTEPVAL(o, k) * f;
    if (!all && !output_time(s, k)) continue;
    if (u && text) {
      std::string line = fstr("5X,G15.5", t);
      line.pop_back();
      for (int o = 1; o <= s.NSWROBS; ++o) {
        std::string v = fstr("5X,G15.5", s.OBSVAL(o));
        v.pop_back();
        line += "," + v;
      }
      buf += line + " \n";
    } else if (u) {
      u->write_r8(t);
      for (int o = 1; o <= s.NSWROBS; ++o) u->write_r8(s.OBSVAL(o));
    }
    for (int o = 1; o <= s.NSWROBS; ++o) s.OBSVAL(o) = 0.0;
  }
  if (u && text) u->write(buf);
}

}  // namespace pel
