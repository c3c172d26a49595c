// Block-centred flow: the budget of a solved time step.
//
// Storage and constant-head flows each add one row to the volumetric budget
// table; the flows across the right, front and lower faces of every cell go
// only to the cell-by-cell records.  Cell values are staged in BUFF and
// written through the shared record writers when the package's budget unit is
// positive and output control asks for cell-by-cell flows (ICBCFL).  Sums are
// accumulated in double precision; cell values are single precision.
//
// Signs: storage is positive where water is released into the flow system, a
// constant-head rate where water leaves the specified-head cell, a face flow
// in the direction of increasing column, row or layer.
#include <algorithm>
#include <string>

#include "basic/budget.h"
#include "basic/global.h"
#include "flow/bcf.h"
#include "flow/bcf_detail.h"
#include "util/budgetrec.h"
#include "util/fformat.h"
#include "util/units.h"

namespace pel {

using namespace bcf_detail;

namespace {

constexpr const char* kStorage = "         STORAGE";
constexpr const char* kConstantHead = "   CONSTANT HEAD";
constexpr const char* kFaceText[3] = {"FLOW RIGHT FACE ", "FLOW FRONT FACE ", "FLOW LOWER FACE "};

// A head difference formed in double precision, rounded for the product.
inline float diff(double a, double b) { return static_cast<float>(a - b); }

}  // namespace

// ---- storage ---------------------------------------------------------------------

void GWF2BCF7BUDSTOR(int KSTP, int KPER, int grid) {
  SGWF2BCF7SETPTR(grid);
  BcfData& b = bcf();
  ModelGlobal& g = gbl();
  BasicData& bs = bas();

  // A steady period keeps the row, with no flow and no record.
  if (g.SSFLAG(KPER) != 0) {
    append_budget_row(kStorage, 0.0f, 0.0f);
    return;
  }
  const float tled = 1.0f / bs.DELT;
  const int ibd = b.BCFCBCUNIT > 0 ? bs.ICBCFL : 0;
  g.BUFF.fill(0.0f);

  const std::size_t nlc = layer_cells(g);
  const int* ibound = g.IBOUND.data();
  const double* hnew = g.HNEW.data();
  const float* hstep = g.HEADSTEP.data();
  float* buff = g.BUFF.data();
  double rin = 0.0, rout = 0.0;
  for (int k = 1; k <= g.NLAY; ++k) {
    const std::size_t o = layer_offset(g, k);
    const float* ps = b.PRIMSTOR.data() + o;
    const bool conv = convertible_storage(b.LAYCON(k));
    const float* ss = conv ? b.SECSTOR.data() + static_cast<std::size_t>(b.sto_slice(k) - 1) * nlc : nullptr;
    const float* top = layer_top(g, k);
    for (std::size_t x = 0; x < nlc; ++x) {
      if (ibound[o + x] <= 0) continue;
      const float h = static_cast<float>(hnew[o + x]);
      const float hold = hstep[o + x];
      float strg;
      if (conv) {
        const float sc1 = ps[x] * tled;
        const float sc2 = ss[x] * tled;
        const float r2 = h <= top[x] ? sc2 : sc1;
        const float r1 = hold <= top[x] ? sc2 : sc1;
        strg = (top[x] - h) * r2 + (hold - top[x]) * r1;
      } else {
        strg = (hold - h) * (ps[x] * tled);
      }
      if (strg >= 0.0f)
        rin += strg;
      else
        rout -= strg;
      buff[o + x] = strg;
    }
  }

  if (ibd == 1)
    UBUDSV(KSTP, KPER, kStorage, b.BCFCBCUNIT, g.BUFF.flat(), g.NCOL, g.NROW, g.NLAY, g.LISTUNIT);
  else if (ibd == 2)
    UBDSV1(KSTP, KPER, kStorage, b.BCFCBCUNIT, g.BUFF.flat(), g.NCOL, g.NROW, g.NLAY, g.LISTUNIT, bs.DELT,
           bs.PERTIME, bs.TOTIM);
  append_budget_row(kStorage, static_cast<float>(rin), static_cast<float>(rout));
}

// ---- constant head -------------------------------------------------------------------

void GWF2BCF7BUDCONST(int KSTP, int KPER, int grid) {
  SGWF2BCF7SETPTR(grid);
  BcfData& b = bcf();
  ModelGlobal& g = gbl();
  BasicData& bs = bas();
  const int ncol = g.NCOL, nrow = g.NROW, nlay = g.NLAY;
  const std::size_t nlc = layer_cells(g);

  int ibd = 0;
  if (b.BCFCBCUNIT < 0)
    ibd = bs.ICBCFL != 0 ? -1 : 0;
  else if (b.BCFCBCUNIT > 0)
    ibd = bs.ICBCFL;
  g.BUFF.fill(0.0f);

  const int* ibound = g.IBOUND.data();
  const double* hnew = g.HNEW.data();
  const float* cr = g.CONDROW.data();
  const float* cc = g.CONDCOL.data();
  const float* cl = g.CONDLAY.data();
  float* buff = g.BUFF.data();
  const bool chtoch = bs.CHTOCHFLAG != 0;

  if (ibd == 2) {
    int nch = 0;
    for (std::size_t n = 0; n < g.IBOUND.size(); ++n)
      if (ibound[n] < 0) ++nch;
    UBDSV2(KSTP, KPER, kConstantHead, b.BCFCBCUNIT, ncol, nrow, nlay, nch, g.LISTUNIT, bs.DELT, bs.PERTIME,
           bs.TOTIM);
  }

  double chin = 0.0, chout = 0.0;
  bool listed = false;
  Unit& out = grid_listing();
  for (int k = 1; k <= nlay; ++k) {
    const std::size_t o = layer_offset(g, k);
    const bool top_limited_here = convertible_storage(b.LAYCON(k));
    const bool top_limited_below = k < nlay && convertible_storage(b.LAYCON(k + 1));
    const float* top = layer_top(g, k);
    const float* top_below = k < nlay ? layer_top(g, k + 1) : nullptr;
    for (int i = 1; i <= nrow; ++i)
      for (int j = 1; j <= ncol; ++j) {
        const std::size_t x = static_cast<std::size_t>(i - 1) * ncol + (j - 1);
        const std::size_t n = o + x;
        if (ibound[n] >= 0) continue;
        const double hc = hnew[n];

        // Flow toward the neighbour m through conductance c; counted in the
        // totals only toward an active cell.
        auto face = [&](std::size_t m, float c, double hcell, double hnb) -> float {
          if (ibound[m] == 0) return 0.0f;
          if (ibound[m] < 0 && !chtoch) return 0.0f;
          const float f = diff(hcell, hnb) * c;
          if (ibound[m] > 0) {
            if (f >= 0.0f)
              chin += f;
            else
              chout -= f;
          }
          return f;
        };
        const float x1 = j > 1 ? face(n - 1, cr[n - 1], hc, hnew[n - 1]) : 0.0f;
        const float x2 = j < ncol ? face(n + 1, cr[n], hc, hnew[n + 1]) : 0.0f;
        const float x3 = i > 1 ? face(n - ncol, cc[n - ncol], hc, hnew[n - ncol]) : 0.0f;
        const float x4 = i < nrow ? face(n + ncol, cc[n], hc, hnew[n + ncol]) : 0.0f;
        float x5 = 0.0f, x6 = 0.0f;
        if (k > 1) {
          double hcl = hc;
          if (top_limited_here && static_cast<float>(hc) < top[x]) hcl = top[x];
          x5 = face(n - nlc, cl[n - nlc], hcl, hnew[n - nlc]);
        }
        if (k < nlay) {
          double hn = hnew[n + nlc];
          if (top_limited_below && static_cast<float>(hn) < top_below[x]) hn = top_below[x];
          x6 = face(n + nlc, cl[n], hc, hn);
        }
        const float rate = x1 + x2 + x3 + x4 + x5 + x6;
        buff[n] = rate;
        if (ibd == -1) {
          if (!listed) {
            fput(out, "1X,/,1X,A,\"   PERIOD\",I3,\"   STEP\",I3", kConstantHead, KPER, KSTP);
            listed = true;
          }
          fput(out, "1X,\"LAYER\",I3,\"   ROW\",I4,\"   COL\",I4,\"   RATE\",1P,G15.6", k, i, j, rate);
        } else if (ibd == 2) {
          UBDSV2ENTRY(b.BCFCBCUNIT, ncol, nrow, j, i, k, rate);
        }
      }
  }

  if (ibd == 1) UBUDSV(KSTP, KPER, kConstantHead, b.BCFCBCUNIT, g.BUFF.flat(), ncol, nrow, nlay, g.LISTUNIT);
  append_budget_row(kConstantHead, static_cast<float>(chin), static_cast<float>(chout));
}

// ---- face flows -----------------------------------------------------------------------

void GWF2BCF7BUDFACE(int KSTP, int KPER, int IDIR, int IBDRET, int IC1, int IC2, int IR1, int IR2, int IL1, int IL2,
                     int grid) {
  SGWF2BCF7SETPTR(grid);
  BcfData& b = bcf();
  ModelGlobal& g = gbl();
  BasicData& bs = bas();
  const int ncol = g.NCOL, nrow = g.NROW, nlay = g.NLAY;
  const int dir = IDIR == 1 ? 1 : IDIR == 2 ? 2 : 3;

  // 1.
  const int ibd = b.BCFCBCUNIT >= 1 ? bs.ICBCFL : 0;
  if (ibd == 0 && IBDRET == 0) return;

  // 2. the range: the whole grid for records, else the caller's box with
  // the faces that enter it
  int c1 = 1, c2 = ncol, r1 = 1, r2 = nrow, l1 = 1, l2 = nlay;
  if (ibd == 0) {
    c1 = std::max(IC1, 1), c2 = std::min(IC2, ncol);
    r1 = std::max(IR1, 1), r2 = std::min(IR2, nrow);
    l1 = std::max(IL1, 1), l2 = std::min(IL2, nlay);
    if (dir == 1) c1 = std::max(c1 - 1, 1);
    if (dir == 2) r1 = std::max(r1 - 1, 1);
    if (dir == 3) l1 = std::max(l1 - 1, 1);
  }

  // 3. no face in a direction with one cell
  if ((dir == 1 && ncol == 1) || (dir == 2 && nrow == 1) || (dir == 3 && nlay == 1)) return;

  // 4.
  float* buff = g.BUFF.data();
  const Shape s = g.shape();
  for (int k = l1; k <= l2; ++k)
    for (int i = r1; i <= r2; ++i)
      for (int j = c1; j <= c2; ++j) buff[s.at(j, i, k)] = 0.0f;
  if (dir == 1 && c2 == ncol) --c2;
  if (dir == 2 && r2 == nrow) --r2;
  if (dir == 3 && l2 == nlay) --l2;

  // 5.
  const int* ibound = g.IBOUND.data();
  const double* hnew = g.HNEW.data();
  const bool chtoch = bs.CHTOCHFLAG != 0;
  const std::size_t step = dir == 1 ? 1 : dir == 2 ? static_cast<std::size_t>(ncol) : layer_cells(g);
  const float* cond = dir == 1 ? g.CONDROW.data() : dir == 2 ? g.CONDCOL.data() : g.CONDLAY.data();
  for (int k = l1; k <= l2; ++k) {
    const bool limit = dir == 3 && convertible_storage(b.LAYCON(k + 1));
    const float* top_below = dir == 3 ? layer_top(g, k + 1) : nullptr;
    for (int i = r1; i <= r2; ++i) {
      const std::size_t row = s.at(1, i, k);
      for (int j = c1; j <= c2; ++j) {
        const std::size_t n = row + static_cast<std::size_t>(j - 1);
        const std::size_t m = n + step;
        const bool flows = chtoch ? ibound[n] != 0 && ibound[m] != 0 : ibound[n] > 0 || ibound[m] > 0;
        if (!flows) continue;
        double h2 = hnew[m];
        if (limit) {
          const float t = top_below[static_cast<std::size_t>(i - 1) * ncol + (j - 1)];
          if (static_cast<float>(h2) < t) h2 = t;
        }
        buff[n] = diff(hnew[n], h2) * cond[n];
      }
    }
  }

  // 6.
  const char* text = kFaceText[dir - 1];
  if (ibd == 1)
    UBUDSV(KSTP, KPER, text, b.BCFCBCUNIT, g.BUFF.flat(), ncol, nrow, nlay, g.LISTUNIT);
  else if (ibd == 2)
    UBDSV1(KSTP, KPER, text, b.BCFCBCUNIT, g.BUFF.flat(), ncol, nrow, nlay, g.LISTUNIT, bs.DELT, bs.PERTIME,
           bs.TOTIM);
}

}  // namespace pel
