// Subsidence: output arrays, the delay-system budget table, the restart
// records and deallocation; see sub.h.
#include <algorithm>
#include <span>
#include <string>

#include "basic/global.h"
#include "subsidence/interbed.h"
#include "subsidence/sub.h"
#include "util/fformat.h"
#include "util/units.h"

namespace pel {
namespace {

void system_header(int n, bool delay) {
  fput(grid_listing(), "/,1X,\" SYSTEM\",I4,A", n, std::string(delay ? " OF DELAY BEDS:" : " OF NO-DELAY BEDS:"));
}

// The print (index k of the print codes) and save of one array.
struct Kind {
  // Index `k` runs from 1 to 6 and picks both the print code and the save unit. Output flags 2k-1
  // and 2k ask for the print and the save of array k, so flags 7 and 8 go with k = 4.
  const Sub& s;
  int kstp, kper;
  void print(std::span<const float> a, const char* label, int k, int layer) const {
    print_interbed_array(a, label, kstp, kper, layer, s.SUBPRTFMT[static_cast<std::size_t>(k - 1)]);
  }
  void save(std::span<const float> a, const char* label, int k, int layer) const {
    save_interbed_array(a, label, kstp, kper, layer, s.SUBSAVUNIT[static_cast<std::size_t>(k - 1)]);
  }
};

// Boundary flow is booked in GWF2SUB7BUD from the same string release as storage, with the
// opposite sign, so each SUM stays near 0 but for rounding. A storage of 200 with a boundary flow
// of -199 gives a sum of 1 and a discrepancy of 0.5 percent.
void budget_table(const Sub& s, int KSTP, int KPER) {
  Unit& o = grid_listing();
  const std::string rule = "  " + std::string(8, '-') + "|" + std::string(56, '-') + "|" + std::string(56, '-') + "|";
  fput(o, "/,31X,\"VOLUMETRIC BUDGET FOR SYSTEMS OF DELAY INTERBEDS\",/,42X,\"AT END OF TIME STEP\",I3,\" IN \","
          "\"STRESS PERIOD\",I3,/",
       KSTP, KPER);
  o.write_line("          |   C U M U L A T I V E   V O L U M E S   L**3           | R A T E S   F O R  T H I S"
               "  T I M E  S T E P   L**3/T  |");
  o.write_line("   SYSTEM |    CHANGE IN     BOUNDARY                    PERCENT   |    CHANGE IN     BOUNDARY"
               "                    PERCENT   |");
  o.write_line("   NUMBER |     STORAGE        FLOW           SUM      DISCREPANCY |     STORAGE        FLOW"
               "           SUM      DISCREPANCY |");
  o.write_line(rule);
  // A zero storage change reports 0 percent instead of dividing by zero.
  auto pct = [](float sum, float base) { return base != 0.0f ? 100.0f * sum / base : 0.0f; };
  float t[4] = {0, 0, 0, 0};
  for (int n = 1; n <= s.SUBNUMDB; ++n) {
    const float a = s.SUBDBBUDGET(n, 1), b = s.SUBDBBUDGET(n, 2), c = s.SUBDBBUDGET(n, 3), d = s.SUBDBBUDGET(n, 4);
    t[0] += a;
    t[1] += b;
    t[2] += c;
    t[3] += d;
    const float s1 = a + b, s2 = c + d;
    fput(o, "I7,8G15.5", n, a, b, s1, pct(s1, a), c, d, s2, pct(s2, c));
  }
  if (s.SUBNUMDB > 1) {
    o.write_line(rule);
    const float s1 = t[0] + t[1], s2 = t[2] + t[3];
    fput(o, "\" TOTALS:\",8G15.5", t[0], t[1], s1, pct(s1, t[0]), t[2], t[3], s2, pct(s2, t[2]));
  }
}

}  // namespace

// Runs after GWF2SUB7BUD, which brings compaction, critical heads and the budget columns up to the
// step. The shared grid buffer BUFF serves as scratch here, so whatever it held before may be
// lost.
void GWF2SUB7OUT(int KSTP, int KPER, int in, int grid) {
  (void)in;  // the output reads nothing during the run
  SGWF2SUB7SETPTR(grid);
  ModelGlobal& g = gbl();
  Sub& s = sub();
  // Flags are stored by step of the whole run: with 10 steps in period 1, step 3 of period 2 is
  // run step 13, and its flag 1 sits at offset 12 x 13 = 156.
  const int step = s.SUBSTEPOFF(KPER) + KSTP;
  auto F = [&](int r) { return s.ocflag(r, step); };
  const bool table = (KSTP == g.NSTEPS(KPER) || F(13)) && g.SSFLAG(KPER) != 1;
  const std::size_t np = s.plane;
  const Kind out{s, KSTP, KPER};
  std::span<float> buff = g.BUFF.flat();
  auto layer_of = [&](int K) { return buff.subspan(static_cast<std::size_t>(K - 1) * np, np); };
  auto blk = [&](const Array<float>& a, int n) { return a.flat().subspan(static_cast<std::size_t>(n - 1) * np, np); };

  if (F(1) || F(2)) {
    // Subsidence is summed over the systems of every layer into the layer 1 part of the buffer,
    // and goes out as layer 1.
    std::fill(buff.begin(), buff.end(), 0.0f);
    std::span<float> b1 = layer_of(1);
    for (int n = 1; n <= s.SUBNUMNDB; ++n) {
      const auto c = blk(s.SUBCOMPACT, n);
      for (std::size_t p = 0; p < np; ++p) b1[p] += c[p];
    }
    for (int n = 1; n <= s.SUBNUMDB && s.SUBDBFLAG; ++n) {
      const auto c = blk(s.SUBDBCOMPACT, n);
      for (std::size_t p = 0; p < np; ++p) b1[p] += c[p];
    }
    if (F(1)) out.print(b1, "      SUBSIDENCE", 1, 1);
    if (F(2)) out.save(b1, "      SUBSIDENCE", 1, 1);
  }
  if (F(5) || F(6)) {
    for (int n = 1; n <= s.SUBNUMNDB; ++n) {
      if (F(5)) {
        system_header(n, false);
        out.print(blk(s.SUBCOMPACT, n), "NDSYS COMPACTION", 3, s.SUBNDBLAYER(n));
      }
      // The save carries the system number where the print carries the model layer, so two systems
      // in one layer stay distinct in the saved records.
      if (F(6)) out.save(blk(s.SUBCOMPACT, n), "NDSYS COMPACTION", 3, n);
    }
    for (int n = 1; n <= s.SUBNUMDB && s.SUBDBFLAG; ++n) {
      if (F(5)) {
        system_header(n, true);
        out.print(blk(s.SUBDBCOMPACT, n), " DSYS COMPACTION", 3, s.SUBDBLAYER(n));
      }
      if (F(6)) out.save(blk(s.SUBDBCOMPACT, n), " DSYS COMPACTION", 3, n);
    }
  }
  if (F(3) || F(4) || F(7) || F(8)) {
    // In this block a mark of 1 means that the layer holds at least one system; unmarked layers
    // get no compaction output.
    std::fill(s.SUBLAYDONE.begin(), s.SUBLAYDONE.end(), 0);
    std::fill(buff.begin(), buff.end(), 0.0f);
    auto add = [&](const Array<float>& a, int n, int L) {
      s.SUBLAYDONE[static_cast<std::size_t>(L - 1)] = 1;
      std::span<float> bl = layer_of(L);
      const auto c = blk(a, n);
      for (std::size_t p = 0; p < np; ++p) bl[p] += c[p];
    };
    for (int n = 1; n <= s.SUBNUMNDB; ++n) add(s.SUBCOMPACT, n, s.SUBNDBLAYER(n));
    for (int n = 1; n <= s.SUBNUMDB && s.SUBDBFLAG; ++n) add(s.SUBDBCOMPACT, n, s.SUBDBLAYER(n));
    if (F(3))
      for (int K = 1; K <= g.NLAY; ++K)
        if (s.SUBLAYDONE[static_cast<std::size_t>(K - 1)]) out.print(layer_of(K), "LAYER COMPACTION", 2, K);
    if (F(4))
      for (int K = 1; K <= g.NLAY; ++K)
        if (s.SUBLAYDONE[static_cast<std::size_t>(K - 1)]) out.save(layer_of(K), "LAYER COMPACTION", 2, K);
    // The running sum below overwrites the layer compactions in the buffer, so they have to be
    // printed and saved before it.
    if (F(7) || F(8)) {
      // Going upward, each layer adds the finished total of the one beneath it. Compactions of
      // 0.1, 0.2 and 0.3 in layers 1 to 3 become displacements of 0.6, 0.5 and 0.3.
      for (int K = g.NLAY - 1; K >= 1; --K) {
        std::span<float> a = layer_of(K);
        const std::span<const float> below = layer_of(K + 1);
        for (std::size_t p = 0; p < np; ++p) a[p] += below[p];
      }
      if (F(7))
        for (int K = 1; K <= g.NLAY; ++K) out.print(layer_of(K), "  Z DISPLACEMENT", 4, K);
      if (F(8))
        for (int K = 1; K <= g.NLAY; ++K) out.save(layer_of(K), "  Z DISPLACEMENT", 4, K);
    }
  }
  if ((F(9) || F(10)) && s.SUBNDBFLAG) {
    // The marks now mean the reverse: 1 is a layer still to be output. With systems 1, 2 and 3 in
    // layers 2, 3 and 2, system 1 lists itself and system 3, and system 3 is then passed over. The
    // array written is that of the lowest-numbered system in the layer.
    std::fill(s.SUBLAYDONE.begin(), s.SUBLAYDONE.end(), 1);
    for (int n = 1; n <= s.SUBNUMNDB; ++n) {
      const int L = s.SUBNDBLAYER(n);
      if (!s.SUBLAYDONE[static_cast<std::size_t>(L - 1)]) continue;
      int c = 0;
      s.SUBSYSLIST[static_cast<std::size_t>(c++)] = n;
      for (int m = n + 1; m <= s.SUBNUMNDB; ++m)
        if (s.SUBNDBLAYER(m) == L) s.SUBSYSLIST[static_cast<std::size_t>(c++)] = m;
      s.SUBLAYDONE[static_cast<std::size_t>(L - 1)] = 0;
      if (F(9)) {
        // Twenty system numbers fit a line, so 25 systems take a line of 20 and one of 5.
        for (int first = 0; first < c; first += 20) {
          std::string line = "  SYSTEM OR SYSTEMS OF NO-DELAY BEDS:";
          for (int m = first; m < std::min(c, first + 20); ++m)
            line += fstr_field("I3", s.SUBSYSLIST[static_cast<std::size_t>(m)]);
          grid_listing().write_line("");
          grid_listing().write_line(line);
        }
        out.print(blk(s.SUBCRITHEAD, n), "ND CRITICAL HEAD", 5, L);
      }
      if (F(10)) out.save(blk(s.SUBCRITHEAD, n), "ND CRITICAL HEAD", 5, L);
    }
  }
  if ((F(11) || F(12)) && s.SUBDBFLAG) {
    // `pos` counts nodes across all systems and must not restart per system, because the strings
    // lie in the order of each_delay_cell.
    std::size_t pos = 0;
    std::span<float> b1 = layer_of(1);
    for (int n = 1; n <= s.SUBNUMDB; ++n) {
      const auto rnb = blk(s.RNB, n);
      for (std::size_t p = 0; p < np; ++p) {
        b1[p] = 0.0f;
        if (rnb[p] >= 1.0f) {
          // Moving past the string first makes pos - 1 its last node, the mid-plane one: with NN =
          // 10 the first two delay cells read nodes 9 and 19. Cells with RNB below 1 own no nodes,
          // so they leave `pos` alone and show 0.
          pos += static_cast<std::size_t>(s.NN);
          b1[p] = s.SUBDBCRITHD[pos - 1];
        }
      }
      if (F(11)) {
        system_header(n, true);
        out.print(b1, " D CRITICAL HEAD", 6, s.SUBDBLAYER(n));
      }
      if (F(12)) out.save(b1, " D CRITICAL HEAD", 6, n);
    }
  }
  if (s.SUBDBFLAG && table) budget_table(s, KSTP, KPER);
}

void GWF2SUB7SAVERST(int grid) {
  SGWF2SUB7SETPTR(grid);
  const Sub& s = sub();
  if (s.SUBRSTUNIT <= 0 || !s.SUBDBFLAG) return;
  Unit& u = *units().get(s.SUBRSTUNIT);  // checked at input
  // The file the run started from is written again from its beginning.
  if (s.SUBRSTUNIT == s.rst_read_unit) u.rewind();
  // Four bytes per value, since the node arrays are single precision.
  const std::size_t bytes = static_cast<std::size_t>(s.SUBDBNODES) * 4;
  // The order is node count, heads, critical heads; a reader of these records has to follow the
  // same order.
  u.write_i4(s.SUBDBNODES);
  u.write_bytes(s.SUBDBHEAD.data(), bytes);
  u.write_bytes(s.SUBDBCRITHD.data(), bytes);
}

void GWF2SUB7DEALLOC(int grid) {
  SUBDATA.release(grid);
}

}  // namespace pel
