// Hydrogeologic-unit flow with variable-direction horizontal anisotropy
// (LVDA): the transmissivity sums of every cell, the conductance-scaled
// tensor coefficients X, C, Y of every cell, the weights of the four
// corners of a cell, the nine-point stencil, the formulate step's explicit
// correction and the face flows of a cell.
//
// Corner weights: the four cells that meet at a corner, with a cell outside
// the grid or no-flow standing in as the cell itself divided by 1.0E8.
// Products are formed in single precision from single-precision sums and
// added, with the quotients, in double precision.
#include <array>
#include <cmath>

#include "basic/global.h"
#include "flow/huf.h"

namespace pel {

namespace {

// The divisor is large enough to almost close the face to an absent neighbour, yet leaves a
// nonzero quotient that keeps the corner sums from vanishing. An own x of 50 stands in as 5.0e-7.
constexpr float kMissing = 1.0e8f;

// x couples cells along a row and y along a column, each already scaled by the cell's side ratio.
// c is the cross term, may be negative, and is 0 when the principal directions follow the grid.
struct Coef {
  float x = 0.0f, c = 0.0f, y = 0.0f;
};

// The product of single-precision factors, in single precision, widened.
template <typename... F>
double P(float a, F... f) {
  // The fold multiplies from left to right and rounds to float at each step, so reordering the
  // arguments of a call can change the last digits of a result.
  float r = a;
  ((r *= f), ...);
  return r;
}

// Read view of the shared package and grid state. The sizes are copied at construction while the
// arrays stay references, so coefficients must be filled before corners are computed from them.
struct Lvda {
  const HufData& h;
  const ModelGlobal& g;
  int ncol, nrow, nlay;

  Lvda() : h(huf()), g(gbl()), ncol(g.NCOL), nrow(g.NROW), nlay(g.NLAY) {}
  int ib(int j, int i, int k) const { return g.IBOUND(j, i, k); }
  bool present(int j, int i, int k) const {
    // The range tests come first so that IBOUND is not indexed outside the grid; callers may pass
    // j - 1 or i + 1 at an edge.
    return j >= 1 && j <= ncol && i >= 1 && i <= nrow && ib(j, i, k) != 0;
  }
  Coef own(int j, int i, int k) const {
    // One array holds three blocks of nlay layers: x, then c, then y. With nlay = 3, layer 2 has
    // its x at index 2, c at 5 and y at 8.
    return {h.HUFLVDACOEF(j, i, k), h.HUFLVDACOEF(j, i, nlay + k), h.HUFLVDACOEF(j, i, 2 * nlay + k)};
  }
  // A neighbour's coefficients, or the cell's own divided by the divisor.
  Coef nb(int jn, int in, int k, const Coef& c0) const {
    if (present(jn, in, k)) return own(jn, in, k);
    return {c0.x / kMissing, c0.c / kMissing, c0.y / kMissing};
  }
};

// Weights w[1..8] of one corner; 0 when the corner's system is singular
// (a cell with no transmissivity among its cells).
using Weights = std::array<double, 9>;

Weights finish(double Z, const std::array<double, 9>& num) {
  Weights w{};
  // Zero weights replace a division that would give infinity or NaN. The test also catches
  // overflow in the float products: four factors of 1.0e10 exceed the float range and make Z
  // non-finite.
  if (Z == 0.0 || !std::isfinite(Z)) return w;
  for (int n = 1; n <= 8; ++n) w[n] = num[n] / Z;
  return w;
}

// The first four weights turn the corner's heads into the head on the face between this cell and
// the right one, the last four into the head on the face to the front one. With x = y = 1 and c =
// 0 in the four cells, Z = 16 and W = A3 = 8, so w[1], w[2], w[5] and w[8] are 0.5 and the others
// 0.
Weights corner_fr(const Coef& o, const Coef& r, const Coef& d, const Coef& f) {
  const float X0 = o.x, C0 = o.c, Y0 = o.y, XR = r.x, CR = r.c, YR = r.y, XD = d.x, CD = d.c, YD = d.y, XF = f.x,
              CF = f.c, YF = f.y;
  const float Q = XD + XF, R = YR + YD, U = Y0 + YF, V = X0 + XR;
  // S serves both halves of the result: it multiplies the y terms in w[1] and w[4] and the x terms
  // in w[5] and w[6]. A change to it therefore moves both face heads.
  const double S = P(CD, CD, C0) - P(C0, Q, R) - P(CF, CD, CR);
  const double W = P(U, Q, R) - P(CF, CF, R) - P(CD, CD, U);
  const double Z = P(CD, CD, C0, C0) - P(C0, C0, Q, R) + P(CF, CF, CR, CR) - P(2.0f, C0, CR, CD, CF) - P(CF, CF, V, R) +
                   P(U, V, Q, R) - P(U, Q, CR, CR) - P(U, V, CD, CD);
  const double A1 = P(CD, C0, CF) - P(CR, CF, CF) + P(CR, Q, U);
  const double A2 = -P(CF, C0, R) - P(CD, CR, U);
  const double A3 = P(V, Q, R) - P(V, CD, CD) - P(Q, CR, CR);
  const double A4 = -P(Q, CR, C0) - P(CD, CF, V);
  const double A5 = P(CD, CR, C0) + P(R, V, CF) - P(CF, CR, CR);
  return finish(Z, {0.0, S * (Y0 + C0) + W * (X0 + C0), W * (XR - CR) + A1 * (YR - CR), A2 * (XD + CD) + A1 * (YD + CD),
                    A2 * (XF - CF) + S * (YF - CF), (Y0 + C0) * A3 + (X0 + C0) * S, S * (XR - CR) + (YR - CR) * A4,
                    (XD + CD) * A5 + A4 * (YD + CD), A5 * (XF - CF) + A3 * (YF - CF)});
}

// Arguments run own, front, diagonal, left, but the weights start at the left cell: w[1] and w[5]
// belong to l, w[2] and w[6] to the cell itself.
Weights corner_fl(const Coef& o, const Coef& f, const Coef& d, const Coef& l) {
  const float X0 = o.x, C0 = o.c, Y0 = o.y, XF = f.x, CF = f.c, YF = f.y, XD = d.x, CD = d.c, YD = d.y, XL = l.x,
              CL = l.c, YL = l.y;
  const float Pp = XF + XD, Q = YD + YL, R = Y0 + YF, W = X0 + XL;
  const double U = P(Pp, Q, R) - P(CD, CD, R) - P(CF, CF, Q);
  const double V = P(CF, CF, CL) - P(CD, C0, CF) - P(CL, Pp, R);
  const double Z = P(C0, C0, CD, CD) - P(R, W, CD, CD) + P(CF, CF, CL, CL) - P(2.0f, CL, C0, CF, CD) - P(R, Pp, CL, CL) +
                   P(R, W, Pp, Q) - P(C0, C0, Pp, Q) - P(CF, CF, W, Q);
  const double A1 = P(CL, CF, CD) - P(C0, CD, CD) + P(C0, Pp, Q);
  const double A2 = -P(R, CD, CL) - P(C0, CF, Q);
  const double A3 = -P(CD, CF, W) - P(Pp, C0, CL);
  const double A4 = P(CL, CL, CF) - P(CD, C0, CL) - P(CF, W, Q);
  const double A5 = P(W, Pp, Q) - P(W, CD, CD) - P(Pp, CL, CL);
  // The sign of c follows the position at the corner: back-left and front-right cells enter with +
  // c, back-right and front-left cells with - c. Here l and f take the plus, o and d the minus.
  // The other three corners keep the same pattern.
  return finish(Z, {0.0, U * (XL + CL) + V * (YL + CL), U * (X0 - C0) + A1 * (Y0 - C0), A2 * (XF + CF) + A1 * (YF + CF),
                    V * (YD - CD) + A2 * (XD - CD), (XL + CL) * A1 + (YL + CL) * A3, (X0 - C0) * A1 + (Y0 - C0) * A5,
                    (XF + CF) * A4 + A5 * (YF + CF), A3 * (YD - CD) + A4 * (XD - CD)});
}

// The cell itself is the front-right one of this corner, so its weights are w[3] and w[7]; d holds
// w[1] and w[5].
Weights corner_bl(const Coef& o, const Coef& l, const Coef& d, const Coef& b) {
  const float X0 = o.x, C0 = o.c, Y0 = o.y, XL = l.x, CL = l.c, YL = l.y, XD = d.x, CD = d.c, YD = d.y, XB = b.x,
              CB = b.c, YB = b.y;
  const float M = YL + YD, N = Y0 + YB, Q = XD + XB, U = X0 + XL;
  const double O = -P(C0, CB, M) - P(CD, CL, N);
  const double R = P(C0, CD, CB) - P(CL, CB, CB) + P(CL, Q, N);
  const double Z = P(CD, CD, C0, C0) - P(C0, C0, Q, M) + P(CL, CL, CB, CB) - P(2.0f, CD, CB, C0, CL) - P(U, CB, CB, M) +
                   P(N, Q, U, M) - P(N, U, CD, CD) - P(N, Q, CL, CL);
  const double A1 = P(C0, CD, CD) - P(C0, Q, M) - P(CL, CD, CB);
  const double A2 = P(Q, M, N) - P(CB, CB, M) - P(CD, CD, N);
  const double A3 = P(CD, C0, CL) + P(M, U, CB) - P(CB, CL, CL);
  const double A4 = P(Q, U, M) - P(U, CD, CD) - P(Q, CL, CL);
  const double A5 = -P(Q, C0, CL) - P(CD, CB, U);
  return finish(Z, {0.0, O * (XD + CD) + R * (YD + CD), O * (XB - CB) + A1 * (YB - CB), A1 * (Y0 + C0) + A2 * (X0 + C0),
                    A2 * (XL - CL) + R * (YL - CL), (XD + CD) * A3 + (YD + CD) * A5, A3 * (XB - CB) + (YB - CB) * A4,
                    A4 * (Y0 + C0) + (X0 + C0) * A1, A1 * (XL - CL) + A5 * (YL - CL)});
}

// The diagonal cell is the last argument here, whereas the other three corner functions take it
// third. All parameters share one type, so a swapped call would still compile.
Weights corner_br(const Coef& o, const Coef& r, const Coef& b, const Coef& d) {
  const float X0 = o.x, C0 = o.c, Y0 = o.y, XR = r.x, CR = r.c, YR = r.y, XB = b.x, CB = b.c, YB = b.y, XD = d.x,
              CD = d.c, YD = d.y;
  const float L = Y0 + YB, M = YR + YD, Pp = XB + XD, U = X0 + XR;
  const double N = -P(L, CR, CD) - P(CB, C0, M);
  const double Q = P(CR, CB, CD) - P(C0, CD, CD) + P(C0, Pp, M);
  const double Z = P(CR, CR, CB, CB) - P(L, Pp, CR, CR) + P(CD, CD, C0, C0) - P(2.0f, CB, CD, CR, C0) - P(L, U, CD, CD) +
                   P(L, Pp, U, M) - P(U, CB, CB, M) - P(C0, C0, Pp, M);
  const double A1 = P(CR, CB, CB) - P(CR, Pp, L) - P(C0, CB, CD);
  const double A2 = P(Pp, L, M) - P(L, CD, CD) - P(CB, CB, M);
  const double A3 = P(CB, CR, CR) - P(CR, CD, C0) - P(M, CB, U);
  const double A4 = -P(CB, CD, U) - P(Pp, CR, C0);
  const double A5 = P(Pp, U, M) - P(Pp, CR, CR) - P(U, CD, CD);
  return finish(Z, {0.0, N * (XB + CB) + Q * (YB + CB), N * (XD - CD) + A1 * (YD - CD), A1 * (YR + CR) + A2 * (XR + CR),
                    A2 * (X0 - C0) + Q * (Y0 - C0), (XB + CB) * A3 + (YB + CB) * A5, A3 * (XD - CD) + (YD - CD) * A4,
                    A4 * (YR + CR) + (XR + CR) * Q, Q * (X0 - C0) + A5 * (Y0 - C0)});
}

// The four corners of cell (j, i, k) and its own coefficients.
struct Corners {
  Coef o;
  // Within each corner, weights 1 to 4 belong to the back-left, back-right, front-right and
  // front-left cell in that order, and 5 to 8 repeat it. The cell itself is thus 1 and 5 in fr, 2
  // and 6 in fl, 3 and 7 in bl, 4 and 8 in br.
  Weights fr, fl, bl, br;
};

Corners corners(const Lvda& m, int j, int i, int k) {
  Corners c;
  c.o = m.own(j, i, k);
  const Coef& o = c.o;
  auto nb = [&](int jn, int in) { return m.nb(jn, in, k, o); };
  c.fr = corner_fr(o, nb(j + 1, i), nb(j + 1, i + 1), nb(j, i + 1));
  c.fl = corner_fl(o, nb(j, i + 1), nb(j - 1, i + 1), nb(j - 1, i));
  c.bl = corner_bl(o, nb(j - 1, i), nb(j - 1, i - 1), nb(j, i - 1));
  c.br = corner_br(o, nb(j + 1, i), nb(j, i - 1), nb(j + 1, i - 1));
  return c;
}

// The harmonic mean of two coefficients; 0 when both are 0.
float harmonic2(float a, float b) {
  const float s = a + b;
  // The test avoids 0/0, which would put NaN into a conductance. Otherwise 2 and 6 give 24 / 8 =
  // 3.
  return s == 0.0f ? 0.0f : 2.0f * a * b / s;
}

}  // namespace

// Works one vertical column at a time: clear, populate the unit properties at that column, then
// pass each unit that reaches the layers to the summation. It must run before SGWF2HUF7LVDACOEF,
// which reads the two transmissivities and the angle reset here.
void SGWF2HUF7HKCELL() {
  HufData& h = huf();
  ModelGlobal& g = gbl();
  const int iout = g.LISTUNIT;
  for (int i = 1; i <= g.NROW; ++i)
    for (int j = 1; j <= g.NCOL; ++j) {
      // The unit arrays are indexed by unit alone and reused for each column, so they are cleared
      // whole to keep one column's values out of the next.
      for (Array<float>* a : {&h.HUFUNITHK, &h.HUFUNITHANI, &h.HUFUNITKDEP}) a->fill(0.0f);
      for (int k = 1; k <= g.NLAY; ++k) h.HUFLVDAANGLE(j, i, k) = h.HUFHK(j, i, k) = h.HUFHKCOL(j, i, k) = 0.0f;
      UHUF7POP(h.HUFUNITHK.flat(), "HK", i, j, 0, iout);
      UHUF7POP(h.HUFUNITHANI.flat(), "HANI", i, j, 0, iout);
      UHUF7POP(h.HUFUNITKDEP.flat(), "KDEP", i, j, 0, iout);
      UHUF7LVDAPAR(h.HUFLVDAANGLE, i, j);
      for (int nu = 1; nu <= h.HUFNUNIT; ++nu) {
        // A positive flag is itself the anisotropy and fills in where population left exactly 0:
        // flag 2 with a populated 0 gives 2, while a populated 3 stays 3.
        if (h.HUFHANIFLAG(nu) > 0.0f && h.HUFUNITHANI(nu) == 0.0f) h.HUFUNITHANI(nu) = h.HUFHANIFLAG(nu);
        float topu = h.unit_top(j, i, nu);
        const float thku = h.unit_thickness(j, i, nu);
        if (std::abs(thku) < 1.0e-4f) continue;
        float botu = topu - thku;
        int kt = 0, kb = 0;
        // kt and kb go on to the summation only after a true result; a false one drops the unit
        // from this column.
        if (!SGWF2HUF7LAYSPAN(j, i, topu, botu, kt, kb, true)) continue;
        SGWF2HUF7HKSUM(j, i, topu, botu, kt, kb, h.HUFUNITKDEP(nu), nu);
      }
    }
}

// Rotates the two principal transmissivities into grid directions. Cells with IBOUND 0 get zero
// coefficients, which also clears values from an earlier call.
void SGWF2HUF7LVDACOEF() {
  HufData& h = huf();
  const ModelGlobal& g = gbl();
  const int nlay = g.NLAY;
  for (int k = 1; k <= nlay; ++k)
    for (int i = 1; i <= g.NROW; ++i)
      for (int j = 1; j <= g.NCOL; ++j) {
        float x = 0.0f, c = 0.0f, y = 0.0f;
        if (g.IBOUND(j, i, k) != 0) {
          const float ta = h.HUFHK(j, i, k), tb = h.HUFHKCOL(j, i, k);
          // One factor doubles the angle and converts degrees to radians: 45 becomes 1.5708. With
          // ta = 10 and tb = 2 on square cells, angle 0 gives x = 10, c = 0, y = 2, and angle 45
          // gives x = 6, c = 4, y = 6.
          const float a2 = h.HUFLVDAANGLE(j, i, k) * 12.566371f / 360.0f;
          const float cs = std::cos(a2), sn = std::sin(a2);
          x = ((ta + tb) + (ta - tb) * cs) / 2.0f * g.DELC(i) / g.DELR(j);
          // The side ratios used for x and y are inverses of each other and cancel in the cross
          // term, so c carries no grid scaling.
          c = (ta - tb) / 2.0f * sn;
          y = ((ta + tb) - (ta - tb) * cs) / 2.0f * g.DELR(j) / g.DELC(i);
        }
        h.HUFLVDACOEF(j, i, k) = x;
        h.HUFLVDACOEF(j, i, nlay + k) = c;
        h.HUFLVDACOEF(j, i, 2 * nlay + k) = y;
      }
}

// Stores five of the nine coefficients: own, right, front-left, front and front-right. The other
// four are read from the neighbours' entries when the equation is formed. For uniform cells with x
// = y = 1 and c = 0, an interior cell gets -4, 1, 0, 1, 0.
void SGWF2HUF7LVDASTEN() {
  HufData& h = huf();
  const Lvda m;
  const int ncol = m.ncol, nrow = m.nrow, nlay = m.nlay;
  for (int k = 1; k <= nlay; ++k)
    for (int i = 1; i <= nrow; ++i)
      for (int j = 1; j <= ncol; ++j) {
        double e[6] = {0, 0, 0, 0, 0, 0};
        if (m.ib(j, i, k) != 0) {
          const Corners c = corners(m, j, i, k);
          const double X0 = c.o.x, C0 = c.o.c, Y0 = c.o.y;
          const Weights &FR = c.fr, &FL = c.fl, &BL = c.bl, &BR = c.br;
          // Each of these four lines adds the own-head part of the flow through one face, and is
          // skipped when no active cell lies behind that face, so a closed face adds nothing to
          // the diagonal.
          if (m.present(j - 1, i, k)) e[1] += X0 * (FL[2] + BL[3] - 2.0) + C0 * (BL[7] - FL[6]);
          if (m.present(j + 1, i, k)) e[1] += X0 * (FR[1] + BR[4] - 2.0) + C0 * (FR[5] - BR[8]);
          if (m.present(j, i - 1, k)) e[1] += Y0 * (BL[7] + BR[8] - 2.0) + C0 * (BL[3] - BR[4]);
          if (m.present(j, i + 1, k)) e[1] += Y0 * (FR[5] + FL[6] - 2.0) + C0 * (FR[1] - FL[2]);
          if (m.present(j + 1, i, k))
            e[2] = (X0 - C0) * BR[3] + (X0 + C0) * FR[2] + (C0 + Y0) * FR[6] + (Y0 - C0) * BR[7];
          if (i < nrow) {
            if (j >= 2 && m.present(j - 1, i + 1, k)) e[3] = (X0 - C0) * FL[4] + (Y0 - C0) * FL[8];
            if (m.present(j, i + 1, k))
              e[4] = (X0 + C0) * FR[4] + (C0 + Y0) * FR[8] + (X0 - C0) * FL[3] + (Y0 - C0) * FL[7];
            if (j < ncol && m.present(j + 1, i + 1, k)) e[5] = (X0 + C0) * FR[3] + (Y0 + C0) * FR[7];
          }
        }
        // Written for inactive cells too, as zeros, so that SGWF2HUF7LVDAFORM can read a
        // neighbour's entry without testing its IBOUND. With nlay = 3, the front coefficient (t =
        // 4) of layer 2 is at index 11.
        for (int t = 1; t <= 5; ++t) h.HUFLVDASTEN(j, i, (t - 1) * nlay + k) = static_cast<float>(e[t]);
      }
}

// Order after the cell itself: right, front-right, front, front-left, left, back-left, back,
// back-right. Callers index by these positions. An absent neighbour yields 0 instead of its stored
// head; the cell's own head is returned untested.
std::array<double, 9> SGWF2HUF7NBRHEADS(int j, int i, int k) {
  const ModelGlobal& g = gbl();
  const int ncol = g.NCOL, nrow = g.NROW;
  auto head = [&](int jn, int in) {
    if (jn < 1 || jn > ncol || in < 1 || in > nrow || g.IBOUND(jn, in, k) == 0) return 0.0;
    return g.HNEW(jn, in, k);
  };
  return {g.HNEW(j, i, k), head(j + 1, i),     head(j + 1, i + 1), head(j, i + 1), head(j - 1, i + 1),
          head(j - 1, i),  head(j - 1, i - 1), head(j, i - 1),     head(j + 1, i - 1)};
}

// Flows are positive toward increasing j or i, so net inflow is left - right + back - front. With
// unit x and y, c = 0 and uniform cells, left is hL - h0 and right is h0 - hR.
std::array<double, 4> SGWF2HUF7LVDAFLOW(int j, int i, int k) {
  const Lvda m;
  const Corners c = corners(m, j, i, k);
  const std::array<double, 9> hh = SGWF2HUF7NBRHEADS(j, i, k);
  const double h0 = hh[0], hR = hh[1], hFR = hh[2], hF = hh[3], hFL = hh[4], hL = hh[5], hBL = hh[6], hB = hh[7],
               hBR = hh[8];
  const double X0 = c.o.x, C0 = c.o.c, Y0 = c.o.y;
  const Weights &FR = c.fr, &FL = c.fl, &BL = c.bl, &BR = c.br;
  const double left =
      -X0 * ((-FL[1] - BL[4]) * hL + (-FL[2] - BL[3]) * h0 + (h0 - FL[3] * hF - FL[4] * hFL) +
             (h0 - BL[2] * hB - BL[1] * hBL)) -
      C0 * ((FL[5] - BL[8]) * hL + (FL[6] - BL[7]) * h0 + (FL[7] * hF + FL[8] * hFL - h0) + (h0 - BL[6] * hB - BL[5] * hBL));
  // Each half takes a face head minus h0, from the front corner and from the back corner. There is
  // no presence test: for an absent right cell with c = 0, its weight is about 1.0e-8 and the own
  // weight about 1, so the flow nearly vanishes.
  const double right =
      -X0 * ((FR[1] + BR[4]) * h0 + (FR[2] + BR[3]) * hR + (FR[4] * hF + FR[3] * hFR - h0) +
             (BR[1] * hB + BR[2] * hBR - h0)) -
      C0 * ((FR[5] - BR[8]) * h0 + (FR[6] - BR[7]) * hR + (FR[8] * hF + FR[7] * hFR - h0) + (h0 - BR[5] * hB - BR[6] * hBR));
  const double back =
      -C0 * ((BR[1] - BL[2]) * hB + (BR[4] - BL[3]) * h0 + (h0 - BL[1] * hBL - BL[4] * hL) +
             (BR[2] * hBR + BR[3] * hR - h0)) -
      Y0 * ((-BL[6] - BR[5]) * hB + (-BL[7] - BR[8]) * h0 + (h0 - BL[5] * hBL - BL[8] * hL) +
            (h0 - BR[6] * hBR - BR[7] * hR));
  const double front =
      -C0 * ((FR[1] - FL[2]) * h0 + (FR[4] - FL[3]) * hF + (h0 - FL[1] * hL - FL[4] * hFL) +
             (FR[2] * hR + FR[3] * hFR - h0)) -
      Y0 * ((FL[6] + FR[5]) * h0 + (FL[7] + FR[8]) * hF + (FL[5] * hL + FL[8] * hFL - h0) +
            (FR[6] * hR + FR[7] * hFR - h0));
  return {left, right, back, front};
}

// Gives the solver ordinary five-point conductances and moves the difference from the nine-point
// stencil, taken at the current heads, to the right-hand side. Once heads stop changing, the
// conductance terms cancel and the nine-point equation holds. The correction is added to RHSTERM,
// so a second call without rebuilding that term would apply it twice.
void SGWF2HUF7LVDAFORM() {
  const HufData& h = huf();
  ModelGlobal& g = gbl();
  const int ncol = g.NCOL, nrow = g.NROW, nlay = g.NLAY;
  auto sten = [&](int j, int i, int k, int t) { return static_cast<double>(h.HUFLVDASTEN(j, i, (t - 1) * nlay + k)); };
  for (int k = 1; k <= nlay; ++k)
    for (int i = 1; i <= nrow; ++i)
      for (int j = 1; j <= ncol; ++j) {
        if (g.IBOUND(j, i, k) == 0) {
          // Zero conductances cut the links from this cell to its right and front neighbours; its
          // right-hand side is left as it was.
          g.CONDROW(j, i, k) = g.CONDCOL(j, i, k) = 0.0f;
          continue;
        }
        // CONDROW at j is the link between j and j + 1, so the last column has none.
        g.CONDROW(j, i, k) = j == ncol || g.IBOUND(j + 1, i, k) == 0
                                 ? 0.0f
                                 : harmonic2(h.HUFLVDACOEF(j + 1, i, k), h.HUFLVDACOEF(j, i, k));
        g.CONDCOL(j, i, k) = i == nrow || g.IBOUND(j, i + 1, k) == 0
                                 ? 0.0f
                                 : harmonic2(h.HUFLVDACOEF(j, i + 1, 2 * nlay + k), h.HUFLVDACOEF(j, i, 2 * nlay + k));
        const std::array<double, 9> hh = SGWF2HUF7NBRHEADS(j, i, k);
        const double hc = g.HNEW(j, i, k);
        double s = sten(j, i, k, 1) * hc + sten(j, i, k, 2) * hh[1] + sten(j, i, k, 3) * hh[4] +
                   sten(j, i, k, 4) * hh[3] + sten(j, i, k, 5) * hh[2];
        if (i > 1) {
          // The stencil is symmetric, so the coefficient toward the back cell is that cell's own
          // front coefficient. Likewise the back-left cell supplies its front-right entry, the
          // back-right cell its front-left entry and the left cell its right entry.
          s += sten(j, i - 1, k, 4) * hh[7];
          if (j > 1) s += sten(j - 1, i - 1, k, 5) * hh[6];
          if (j < ncol) s += sten(j + 1, i - 1, k, 3) * hh[8];
        }
        if (j > 1) s += sten(j - 1, i, k, 2) * hh[5];
        double r = g.RHSTERM(j, i, k) - s;
        // Uses the back cell's conductance, and two lines below the left cell's, both already set
        // in this pass because i and j ascend. Another loop order would read stale values. HNEW is
        // read here even for an inactive neighbour, whose link is zero.
        if (i > 1) r += g.CONDCOL(j, i - 1, k) * (g.HNEW(j, i - 1, k) - hc);
        if (i < nrow) r += g.CONDCOL(j, i, k) * (g.HNEW(j, i + 1, k) - hc);
        if (j > 1) r += g.CONDROW(j - 1, i, k) * (g.HNEW(j - 1, i, k) - hc);
        if (j < ncol) r += g.CONDROW(j, i, k) * (g.HNEW(j + 1, i, k) - hc);
        g.RHSTERM(j, i, k) = r;
      }
}

}  // namespace pel
