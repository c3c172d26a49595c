// VOV2 zeta-surface solution: for every layer the right-hand sides of the
// equations of all its surfaces, then each surface as a one-layer system
// solved by the DE4 or PCG solve on the package's own arrays, the solution
// written back into ZETA, and (with adaptive sub-steps) the movement and
// slope check.
//
// The equation of surface n in a cell where it lies inside the cell is the
// volume balance of the part of the cell below it:
//   SSZ * DELR * DELC * (new zeta - zeta) / SWIDELT
//     = flow into that part across the faces - boundary outflow Qb
//       (when the boundary water belongs to zone n or a deeper one).
// The surface's own slope enters the matrix; the heads, the other surfaces,
// tips and toes and vertical leakage enter the right-hand side.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <span>
#include <string>

#include "basic/global.h"
#include "solvers/de4.h"
#include "solvers/pcg.h"
#include "swi/vov2.h"
#include "swi/vov2_detail.h"
#include "util/fformat.h"
#include "util/stop.h"
#include "util/units.h"

namespace pel {
namespace {

// The planes of one layer: cells (j, i) of layer k at [(i-1)*ncol + j-1].
struct LayerPlanes {
  std::size_t offset = 0, size = 0;
  template <class T>
  std::span<const T> of(const Planes<T>& p, int n) const {
    return p.plane(n).subspan(offset, size);
  }
};

// Subtracts f * c * (x(nb) - x(cell)) from r for every neighbour of (j, i)
// inside the grid whose mask is 0; c is the row coefficient of the face
// (cr at the low-index cell) or the column one.  Each product is formed in
// single precision.
inline double rhs_faces(int j, int i, int ncol, int nrow, std::span<const int> mask, float f,
                        std::span<const float> cr, std::span<const float> cc, std::span<const float> x,
                        std::size_t p, double r) {
  const std::size_t row = static_cast<std::size_t>(ncol);
  const float xc = x[p];
  if (j > 1 && mask[p - 1] == 0) r -= f * cr[p - 1] * (x[p - 1] - xc);
  if (j < ncol && mask[p + 1] == 0) r -= f * cr[p] * (x[p + 1] - xc);
  if (i > 1 && mask[p - row] == 0) r -= f * cc[p - row] * (x[p - row] - xc);
  if (i < nrow && mask[p + row] == 0) r -= f * cc[p] * (x[p + row] - xc);
  return r;
}

// The flow below surface n from cell a to cell b of one layer (a the
// low-index side; the conductances are a's): 0 when either is dry.
float face_flow(const Vov2& d, const ModelGlobal& g, const Planes<float>& zc, const Planes<float>& cum,
                std::size_t a, std::size_t b, float bota, float botb, int n) {
  if (bota > g.HNEW[a] || botb > g.HNEW[b]) return 0.0f;
  float p = static_cast<float>(cum(a, n) * (g.HNEW[a] - g.HNEW[b]));
  const auto D = [&](int s) { return d.ZETA(a, s) - d.ZETA(b, s); };
  for (int s = 1; s <= n; ++s) p += d.nudiff(s) * cum(a, n) * D(s);
  const float m = zc(a, n) * d.nuvar(n);
  p = (p - D(n) * m) + m * D(n + 1);
  for (int s = n + 1; s <= d.NZONES; ++s) {
    p += cum(a, s) * d.nudiff(s) * D(s);
    p -= D(s) * zc(a, s) * d.nuvar(s);
    p += zc(a, s) * D(s + 1) * d.nuvar(s);
  }
  return p;
}

}  // namespace

float vov2_flow_below(const Vov2& d, const ModelGlobal& g, const Vov2Faces& faces, int k, Vov2Cell a, Vov2Cell b,
                      bool along_row, int n, int code) {
  const float bota = g.BOTELEV(a.j, a.i, g.LAYBOTIDX(k)), botb = g.BOTELEV(b.j, b.i, g.LAYBOTIDX(k));
  // Toward a neighbour where the surface lies on the top, every zone of the
  // face lies below it there: the flow below the surface is the whole face
  // flow, which that neighbour's zones, fixed in this solve, can give or
  // take only as the head solution balances it.  Toward one where it lies
  // on the bottom, no zone below it crosses.
  if (code == 1) {
    if (bota > g.HNEW[a.c] || botb > g.HNEW[b.c]) return 0.0f;
    const Planes<float>& cum = along_row ? d.CUMCONDROW : d.CUMCONDCOL;
    const float dens = (along_row ? faces.rf : faces.ff)[a.c];
    return static_cast<float>(cum(a.c, n) * (g.HNEW[a.c] - g.HNEW[b.c])) + dens;
  }
  return along_row ? face_flow(d, g, d.ZONECONDROW, d.CUMCONDROW, a.c, b.c, bota, botb, n)
                   : face_flow(d, g, d.ZONECONDCOL, d.CUMCONDCOL, a.c, b.c, bota, botb, n);
}

namespace {

// The right-hand sides of every surface of layer k into RHSZETA; `faces`
// are the density face terms of the flows taken as known.
void assemble_layer(Vov2& d, const ModelGlobal& g, int k, const Vov2Faces& faces) {
  const Shape s = g.shape();
  const int ncol = g.NCOL, nrow = g.NROW, nz = d.NZONES;
  const std::size_t plane = static_cast<std::size_t>(ncol) * static_cast<std::size_t>(nrow);
  const LayerPlanes L{static_cast<std::size_t>(k - 1) * plane, plane};
  const auto buff = g.BUFF.flat();
  const auto bot_of = [&](int j, int i) { return g.BOTELEV(j, i, g.LAYBOTIDX(k)); };
  for (int i = 1; i <= nrow; ++i)
    for (int j = 1; j <= ncol; ++j) {
      const std::size_t p = static_cast<std::size_t>(i - 1) * ncol + static_cast<std::size_t>(j - 1);
      const std::size_t c = L.offset + p;
      const int ib = g.IBOUND[c];
      float qb = 0.0f;
      if (ib < 0)
        qb = -buff[c];
      else if (ib > 0 && !(bot_of(j, i) > g.HNEW[c]))
        qb = static_cast<float>(d.RHSSAVE[c] - g.DIAGCOEF[c] * g.HNEW[c]);
      int zsrc = d.ISOURCE[c];
      if (zsrc < 0 && qb > 0.0f) zsrc = 1;
      zsrc = std::abs(zsrc);
      for (int n = 1; n <= nz; ++n) {
        const bool inside = d.IZETAPOS(c, n) == 0;
        double r = 0.0;
        if (inside && n <= zsrc && qb != 0.0f) r = qb;
        if (n == 1) {
          d.RHSZETA(p, n) = r;
          continue;
        }
        const auto mask = L.of(d.IZETAPOS, n);
        if (inside) {
          r -= g.DELC(i) * d.SSZ[c] * g.DELR(j) * d.ZETA(c, n) / d.SWIDELT;
          // Head gradient, in double precision.
          const auto cr = L.of(d.CUMCONDROW, n), cc = L.of(d.CUMCONDCOL, n);
          const std::size_t row = static_cast<std::size_t>(ncol);
          const double h = g.HNEW[c];
          if (j > 1 && mask[p - 1] == 0) r -= double{cr[p - 1]} * (g.HNEW[c - 1] - h);
          if (j < ncol && mask[p + 1] == 0) r -= double{cr[p]} * (g.HNEW[c + 1] - h);
          if (i > 1 && mask[p - row] == 0) r -= double{cc[p - row]} * (g.HNEW[c - row] - h);
          if (i < nrow && mask[p + row] == 0) r -= double{cc[p]} * (g.HNEW[c + row] - h);
          for (int sa = 1; sa <= n - 1; ++sa)
            r = rhs_faces(j, i, ncol, nrow, mask, d.nudiff(sa), cr, cc, L.of(d.ZETA, sa), p, r);
        }
        r = rhs_faces(j, i, ncol, nrow, mask, d.nuvar(n), L.of(d.ZONECONDROW, n), L.of(d.ZONECONDCOL, n),
                      L.of(d.ZETA, n + 1), p, r);
        for (int sb = n + 1; sb <= nz; ++sb) {
          r = rhs_faces(j, i, ncol, nrow, mask, d.nudiff(sb), L.of(d.CUMCONDROW, sb), L.of(d.CUMCONDCOL, sb),
                        L.of(d.ZETA, sb), p, r);
          if (d.nuvar(sb) == 0.0f) continue;
          // The variation of zone sb across every face, whatever the codes.
          const auto gr = L.of(d.ZONECONDROW, sb), gc = L.of(d.ZONECONDCOL, sb);
          const auto z1 = L.of(d.ZETA, sb), z2 = L.of(d.ZETA, sb + 1);
          const float nv = d.nuvar(sb);
          const auto term = [&](float gface, std::size_t q) {
            return nv * gface * ((z1[q] - z1[p]) - (z2[q] - z2[p]));
          };
          const std::size_t row = static_cast<std::size_t>(ncol);
          if (j > 1) r += term(gr[p - 1], p - 1);
          if (j < ncol) r += term(gr[p], p + 1);
          if (i > 1) r += term(gc[p - row], p - row);
          if (i < nrow) r += term(gc[p], p + row);
        }
        if (inside) {
          const std::size_t row = static_cast<std::size_t>(ncol);
          const auto edge = [&](int code, std::size_t a, std::size_t b, int ja, int ia, int jb, int ib2,
                                bool along_row) {
            return vov2_flow_below(d, g, faces, k, {a, ja, ia}, {b, jb, ib2}, along_row, n, code);
          };
          const auto tiptoe = [&](int code) { return code == 1 || code == 2; };
          if (j > 1 && tiptoe(mask[p - 1])) r -= edge(mask[p - 1], c - 1, c, j - 1, i, j, i, true);
          if (j < ncol && tiptoe(mask[p + 1])) r += edge(mask[p + 1], c, c + 1, j, i, j + 1, i, true);
          if (i > 1 && tiptoe(mask[p - row])) r -= edge(mask[p - row], c - row, c, j, i - 1, j, i, false);
          if (i < nrow && tiptoe(mask[p + row])) r += edge(mask[p + row], c, c + row, j, i, j, i + 1, false);
          if (k > 1 && g.IBOUND[c - plane] != 0) {
            const std::size_t a = c - plane;
            const float q = static_cast<float>(g.CONDLAY[a] * (g.HNEW[c] - g.HNEW[a]) - faces.lf[a]);
            if (q < 0.0f && d.NUBOT[a] >= d.nuzone(n) && d.NUBOT[c] >= d.NUBOT[a]) r += q;
          }
          if (k < g.NLAY && g.IBOUND[c + plane] != 0) {
            const std::size_t b = c + plane;
            const float q = static_cast<float>(faces.lf[c] + g.CONDLAY[c] * (g.HNEW[c] - g.HNEW[b]));
            if (!(q < 0.0f && d.NUTOP[b] < d.nuzone(n) && d.NUTOP[b] >= d.NUTOP[c])) r += q;
          }
        }
        d.RHSZETA(p, n) = r;
      }
      (void)s;
    }
}

// The one-layer system of surface n of layer k; the number of cells with an
// equation.
int set_up_system(Vov2& d, const ModelGlobal& g, int k, int n) {
  const int ncol = g.NCOL, nrow = g.NROW;
  const std::size_t plane = static_cast<std::size_t>(ncol) * static_cast<std::size_t>(nrow);
  const std::size_t off = static_cast<std::size_t>(k - 1) * plane;
  const float nd = d.nudiff(n), nv = d.nuvar(n);
  int count = 0;
  for (int i = 1; i <= nrow; ++i)
    for (int j = 1; j <= ncol; ++j) {
      const std::size_t p = static_cast<std::size_t>(i - 1) * ncol + static_cast<std::size_t>(j - 1);
      const std::size_t c = off + p;
      const bool in = d.IZETAPOS(c, n) == 0;
      float cr = 0.0f, cc = 0.0f;  // no face beyond the last column or row
      if (j < ncol) cr = (in && d.IZETAPOS(c + 1, n) == 0 ? nd * d.CUMCONDROW(c, n) : 0.0f) - nv * d.ZONECONDROW(c, n);
      if (i < nrow) {
        const std::size_t f = c + static_cast<std::size_t>(ncol);
        cc = (in && d.IZETAPOS(f, n) == 0 ? nd * d.CUMCONDCOL(c, n) : 0.0f) - nv * d.ZONECONDCOL(c, n);
      }
      d.ZSOLVCR[p] = cr;
      d.ZSOLVCC[p] = cc;
      d.ZSOLVCV[p] = 0.0f;
      d.ZSOLVHCOF[p] = -(g.DELR(j) * g.DELC(i) * d.SSZ[c] / d.SWIDELT);
      d.ZSOLVEX[p] = d.ZETA(c, n);
      const bool eq = in && g.IBOUND[c] != 0;
      d.ZSOLVIBND[p] = eq ? 1 : 0;
      count += eq ? 1 : 0;
    }
  return count;
}

// The arrays of one zeta system as the solves take them (system_over).
struct ZetaArrays {
  std::span<double> hnew;
  std::span<int> ibound;
  std::span<float> cr, cc, cv;
  std::span<double> diag, rhs;
};

// The movement and slope check of an adaptive sub-step.
void slope_check(Vov2& d, const ModelGlobal& g) {
  d.SLOPEFLAG = 0;
  d.SLOPERATIO = 1.0f;
  const float f = 1.0f / d.ADPTFCT;
  const Shape s = g.shape();
  const int nz = d.NZONES;
  // A move in a cell of almost no thickness (or a tiny 1 / ADPTFCT) makes a
  // ratio past the range: it asks for the most sub-steps all the same, and
  // is listed as the largest finite factor.
  const auto report = [&](float ratio) {
    d.SLOPEFLAG = 1;
    d.SLOPERATIO = std::max(d.SLOPERATIO, std::min(ratio, std::numeric_limits<float>::max()));
  };
  for (int k = 1; k <= g.NLAY; ++k)
    for (int n = 2; n <= nz; ++n)
      for (int i = 1; i <= g.NROW; ++i)
        for (int j = 1; j <= g.NCOL; ++j) {
          const std::size_t c = s.at(j, i, k);
          if (g.IBOUND[c] == 0 || d.IZETAPOS(c, n) != 0) continue;
          const float top = g.BOTELEV(j, i, g.LAYBOTIDX(k) - 1), bot = g.BOTELEV(j, i, g.LAYBOTIDX(k));
          const float b = std::min(static_cast<float>(g.HNEW[c]), top) - bot;
          const float z = d.ZETA(c, n);
          const float moved = std::fabs(z - d.ZETASUBOLD(c, n));
          if (moved > b * f) report(moved / (b * f));
          const auto test = [&](std::size_t e, float wc, float wn) {
            const int code = d.IZETAPOS(e, n);
            if (code == 1) {
              const float lim = d.TIPSLOPE * 0.5f * f * (wc + wn), v = d.ZETA(c, 1) - z;
              if (v > lim) report(v / lim);
            } else if (code == 2) {
              const float lim = d.TOESLOPE * 0.5f * f * (wc + wn), v = z - d.ZETA(c, nz + 1);
              if (v > lim) report(v / lim);
            }
          };
          if (j > 1 && j < g.NCOL) {
            test(c - 1, g.DELR(j), g.DELR(j - 1));
            test(c + 1, g.DELR(j), g.DELR(j + 1));
          }
          if (i > 1 && i < g.NROW) {
            const std::size_t row = static_cast<std::size_t>(g.NCOL);
            test(c - row, g.DELC(i), g.DELC(i - 1));
            test(c + row, g.DELC(i), g.DELC(i + 1));
          }
        }
}

}  // namespace

void SGWF2VOV2ZETASOLVE(int KSTP, int KPER) {
  Vov2& d = vov2();
  ModelGlobal& g = gbl();
  const int ncol = g.NCOL, nrow = g.NROW, nz = d.NZONES;
  const std::size_t plane = static_cast<std::size_t>(ncol) * static_cast<std::size_t>(nrow);
  Unit& out = units().output(g.LISTUNIT);
  for (int k = 1; k <= g.NLAY; ++k)
    if (d.LAYCONV[static_cast<std::size_t>(k - 1)] != 0) SGWF2VOV2SETTOP(k, true);

  const Vov2Faces faces = vov2_head_faces(d);
  for (int k = 1; k <= g.NLAY; ++k) {
    assemble_layer(d, g, k, faces);
    for (int n = 2; n <= nz; ++n) {
      const int count = set_up_system(d, g, k, n);
      if (count == 0) continue;
      if (d.MUTSOL != 2) fput(out, "1X,\"SOLVING FOR ZETA FOR LAYER\",1X,I5,1X,\"ZONE\",1X,I5", k, n);
      // The one-layer arrays in the places of the flow equation's.
      const ZetaArrays za{d.ZSOLVEX, d.ZSOLVIBND, d.ZSOLVCR, d.ZSOLVCC, d.ZSOLVCV, d.ZSOLVHCOF, d.RHSZETA.plane(n)};
      if (d.NSOLVER == 1) {
        Vov2De4Ctrl& dc = d.ZDE4CTRL;
        const auto sys = system_over<CellSystem>(za, ncol, nrow, 1);
        De4Call call;
        call.STEPITER = 1;
        call.MXITER = 1;
        call.KSTP = KSTP;
        call.KPER = KPER;
        call.NSTEPS = g.NSTEPS(KPER);
        call.DELT = 1.0f;
        call.LISTUNIT = g.LISTUNIT;
        int err = 0;
        const De4Status st =
            de4_outer_iteration(sys, dc.ctl, De4Printout{d.IPRSOL, d.MUTSOL}, dc.state, dc.work, call, err);
        // The storage is sized from the grid at input; a shortfall is a
        // fault of the program, not of the input.
        if (err != 0)
          stop_with_message(out, "VOV2: the DE4 storage of the zeta solve is too small for layer " +
                                     std::to_string(k) + ", surface " + std::to_string(n));
        fput(out, "A,I3,A,I3,A,I3,A,I3,A,I5,A,I8", " STRESS PERIOD=", KPER, " TIMESTEP=", KSTP, " LAYER=", k,
             " ZONE=", n, " ACTIVE CELLS=", count, " NUMBER OF EQUATIONS=", st.neq);
      } else {
        Vov2PcgCtrl& pc = d.ZPCGCTRL;
        PcgControls ctl = pc.ctl;
        ctl.PCGPRTINT = d.IPRSOL;
        ctl.PCGPRTMODE = d.MUTSOL;
        ctl.RCLOSE = (d.nudiff(n) + 1.0f) * pc.ctl.RCLOSE;
        auto sys = system_over<PcgSystem>(za, ncol, nrow, 1);
        sys.BUFF = pc.resid;  // never BUFF: it holds the specified-head flows
        PcgCall call = pcg_step_call(KSTP, KPER, pc.MXITER);
        bool converged = false;
        int err = 0;
        for (int it = 1; it <= pc.MXITER && !converged; ++it) {
          call.STEPITER = it;
          const PcgStatus st = pcg_outer_iteration(sys, ctl, pc.work, call, err);
          pc.ITERTOT += st.iterations;
          converged = st.converged;
        }
        if (!converged)
          fput(out, "1X,\"VOV2 WARNING: THE ZETA SOLVE DID NOT CONVERGE IN\",I5,\" CALLS: STRESS PERIOD\",I5,"
                    "\", TIME STEP\",I5,\", LAYER\",I5,\", SURFACE\",I3",
               pc.MXITER, KPER, KSTP, k, n);
      }
      const std::size_t off = static_cast<std::size_t>(k - 1) * plane;
      for (std::size_t p = 0; p < plane; ++p)
        if (d.ZSOLVIBND[p] > 0) d.ZETA(off + p, n) = static_cast<float>(d.ZSOLVEX[p]);
    }
  }
  if (d.ADPTFLAG != 0) slope_check(d, g);
}

}  // namespace pel
