// Gaging stations: the data lines.  The stream budget calls the stream-line
// writer after each routing sub-step; the lake budget calls the lake-line
// writer once per step.  Both work on the modules as they stand and write one
// line per gage in gage order, so gages that share a file keep their order.
#include <cassert>

#include "basic/global.h"
#include "streams/gage.h"
#include "streams/gage_detail.h"
#include "streams/lak.h"
#include "streams/sfr.h"
#include "util/fformat.h"
#include "util/units.h"

namespace pel {

using namespace gagetab;

namespace gageio {

int lake_columns(int outtype, bool uzf) {
  switch (outtype) {
    case 1: return uzf ? 13 : 11;
    case 2: return 5;
    case 3: return uzf ? 17 : 15;
    case 4: return uzf ? 14 : 12;
    default: return 0;
  }
}

const char* lake_layout(int outtype, bool uzf) {
  switch (outtype) {
    case 1: return uzf ? "4X,1P,E14.7,1X,0P,F14.7,1X,14(1P,E14.7,1X)" : "4X,1P,E14.7,1X,0P,F14.7,1X,12(1P,E14.7,1X)";
    case 2: return "4X,1P,E14.7,1X,0P,F14.7,1X,6(1P,E14.7,1X)";
    case 3: return uzf ? "4X,1P,E14.7,1X,0P,F14.7,1X,18(1P,E14.7,1X)" : "4X,1P,E14.7,1X,0P,F14.7,1X,16(1P,E14.7,1X)";
    case 4: return uzf ? "4X,1P,E14.7,1X,0P,F14.7,1X,15(1P,E14.7,1X)" : "4X,1P,E14.7,1X,0P,F14.7,1X,13(1P,E14.7,1X)";
    default: return "4X,1P,E14.7,1X,0P,F14.7,1X,1P,E14.7";
  }
}

}  // namespace gageio

namespace {

// The stream line layouts by OUTTYPE (0 to 6), without and with UZF.
const char* stream_layout(int outtype, bool uzf) {
  switch (outtype) {
    case 0:
    case 3: return "4X,1P,E14.7,2X,2(1P,E14.7,2X)";
    case 1: return uzf ? "4X,1P,E14.7,2X,9(1P,E14.7,2X)" : "4X,1P,E14.7,2X,8(1P,E14.7,2X)";
    case 2: return "4X,1P,E14.7,2X,5(1P,E14.7,2X)";
    case 4:
      return uzf ? "4X,1P,E14.7,2X,4(1P,E14.7,2X),8(1P,E14.7,2X)" : "4X,1P,E14.7,2X,4(1P,E14.7,2X),7(1P,E14.7,2X)";
    case 5: return "4X,1P,E14.7,2X,2(1P,E14.7,2X),2(1P,E14.7,2X)";
    case 6: return "4X,1P,E14.7,2X,5(1P,E14.7,2X),3(1P,E14.7,2X)";
    default: return nullptr;
  }
}

// The step's rate x as written: divided by the step length (0 for a step of
// no length, so a period of length 0 never writes a division by 0).
float per_time(float x, float delt) { return delt > 0.0f ? x / delt : 0.0f; }

}  // namespace

void SGWF2GAGE7STREAMOUT(int uzf, float time, const Array<float>& reachq, int profile) {
  const Gage& g = gage();
  if (!g.located) return;  // the header pass places the gages first
  const Sfr& s = sfr();
  const bool with_uzf = uzf > 0;
  for (int i = 1; i <= g.NUMGAGE; ++i) {
    const int seg = g.GAGETAB(kSource, i), l = g.GAGETAB(kReach, i);
    if (seg <= 0 || l == kGageNoReach) continue;
    assert(l >= 1 && l <= s.NSTRM && seg <= s.NSS);
    Unit* u = units().get(gageio::file_unit(g.GAGETAB(kUnit, i)));
    if (!u) continue;  // checked at input
    const int outtype = g.GAGETAB(kOutType, i);
    auto V = [&](int r) { return s.SFRREACHVAL(r, l); };
    const float depth = s.SFRSEGCODE(1, seg) == 0 ? V(15) - V(3) : V(7);
    const float qm = reachq(1, l);

    if (outtype == 7) {
      if (profile == 0) continue;
      fput(*u, "4X,1P,E14.7", time);
      for (int k = 1; k <= s.SFRNPROFILE - 1; ++k)
        fput(*u, "20X,1P,E14.7,17X,1P,E14.7,11X,1P,E14.7", s.UZPROFDEPTH(k, l), s.UZPROFAVGWC(k, l),
             s.UZPROFCELLWC(k, l));
      continue;
    }
    const char* layout = stream_layout(outtype, with_uzf);
    if (!layout) continue;
    FormatWriter w(Format::get(layout));
    w.put(FmtArg(time));
    w.put(FmtArg(V(15)));
    switch (outtype) {
      case 0:
      case 3: w.put(FmtArg(V(9))); break;
      case 1:
      case 4:
        for (float x : {V(9), depth, V(5), qm, V(14), V(13), V(12)}) w.put(FmtArg(x));
        if (with_uzf) w.put(FmtArg(V(24)));
        if (outtype == 4)
          for (int r : {16, 17, 18}) w.put(FmtArg(V(r)));
        break;
      case 2:
        for (int r : {9, 16, 17, 18}) w.put(FmtArg(V(r)));
        break;
      case 5: {
        // The upstream segment and diversion type as the period left them;
        // a segment that no longer diverts from a segment adds no upstream
        // flow rather than be looked up out of the segment list.
        const int up = s.SFRSEGLINK(1, seg), iprior = s.SFRSEGLINK(2, seg);
        const float spec = s.SFRSEGVAL(2, seg);
        const float f = V(10) + (up >= 1 && up <= s.NSS ? s.SEGOUTQ(up) : 0.0f);
        float m = spec;
        if (iprior == -2) m = spec * f;
        else if (iprior == -3) m = f - spec;
        for (float x : {m, V(10), f}) w.put(FmtArg(x));
        break;
      }
      case 6:
        for (float x : {V(7), V(19), qm, V(11), V(21), V(22), V(23)}) w.put(FmtArg(x));
        break;
      default: break;
    }
    fwrite_unit(*u, w.finish());
  }
}

void SGWF2GAGE7LAKEOUT(int uzf, float totim, const Array<float>& gwin, const Array<float>& gwout,
                       const Array<float>& connvol, const Array<float>& vol0, std::span<const double> runoff) {
  const Gage& g = gage();
  const Lak& lk = lak();
  const float delt = bas().DELT;
  const double d = delt;
  const bool with_uzf = uzf > 0;
  for (int i = 1; i <= g.NUMGAGE; ++i) {
    const int src = g.GAGETAB(kSource, i);
    if (src > 0) continue;
    const int L = -src;
    if (L > lk.NLAKES) continue;
    const int outtype = g.GAGETAB(kOutType, i);
    if (outtype < 0 || outtype > 4) continue;
    Unit* u = units().get(gageio::file_unit(g.GAGETAB(kUnit, i)));
    if (!u) continue;  // checked at input
    assert(runoff.size() >= static_cast<std::size_t>(L));
    // The runoff the lake's budget used (for a negative entry a share of the
    // precipitation on the lake's footprint, not the entry itself).
    const double R = runoff[static_cast<std::size_t>(L - 1)];
    const float V = lk.LKVOL(L);

    FormatWriter w(Format::get(gageio::lake_layout(outtype, with_uzf)));
    w.put(FmtArg(totim));
    w.put(FmtArg(lk.LKSTAGE(L)));
    w.put(FmtArg(V));
    auto changes = [&] {
      for (float x : {lk.LKDSTAGE(L), lk.LKDVOLSTEP(L), lk.LKDSTAGECUM(L), V - lk.LKVOLINIT(L), lk.LKPCTERRCUM(L)})
        w.put(FmtArg(x));
    };
    if (outtype == 1 || outtype == 3) {
      // Volumes of the step: double-precision terms multiplied in double,
      // the others in single; every product written in single.
      w.put(FmtArg(static_cast<float>(lk.LKPRECIPQ(L) * d)));
      w.put(FmtArg(static_cast<float>(lk.LKEVAPQ(L) * d)));
      w.put(FmtArg(static_cast<float>(R * d)));
      if (with_uzf) w.put(FmtArg(lk.LKUZFRUNOFF(L) * delt));
      w.put(FmtArg(gwin(L) * delt));
      w.put(FmtArg(gwout(L) * delt));
      if (with_uzf) w.put(FmtArg(static_cast<float>(lk.LKUZFSEEPQ(L) * d)));
      w.put(FmtArg(lk.LKSWINQ(L) * delt));
      w.put(FmtArg(lk.LKSWOUTQ(L) * delt));
      w.put(FmtArg(static_cast<float>(lk.LKWITHDQ(L) * d)));
      w.put(FmtArg(connvol(L)));
      w.put(FmtArg(lk.LKTOTCOND(L)));
      if (outtype == 1)
        w.put(FmtArg(lk.LKPCTERR(L)));
      else
        changes();
    } else if (outtype == 2) {
      changes();
    } else if (outtype == 4) {
      // Rates: the double-precision terms written from their own values.
      w.put(FmtArg(per_time(V - vol0(L), delt)));
      w.put(FmtArg(lk.LKPRECIPQ(L)));
      w.put(FmtArg(lk.LKEVAPQ(L)));
      w.put(FmtArg(static_cast<float>(R)));
      if (with_uzf) w.put(FmtArg(lk.LKUZFRUNOFF(L)));
      w.put(FmtArg(gwin(L)));
      w.put(FmtArg(gwout(L)));
      if (with_uzf) w.put(FmtArg(lk.LKUZFSEEPQ(L)));
      w.put(FmtArg(lk.LKSWINQ(L)));
      w.put(FmtArg(lk.LKSWOUTQ(L)));
      w.put(FmtArg(lk.LKWITHDQ(L)));
      w.put(FmtArg(per_time(connvol(L), delt)));
      w.put(FmtArg(lk.LKTOTCOND(L)));
      w.put(FmtArg(lk.LKPCTERR(L)));
    }
    fwrite_unit(*u, w.finish());
  }
}

}  // namespace pel
