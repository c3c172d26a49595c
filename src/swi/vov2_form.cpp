// VOV2 formulate and specified-head flows.
//
// GWF2VOV2FORM adds the density terms of the flow between cells whose zones
// differ to RHSTERM only (DIAGCOEF is not touched): the face flow between
// two cells is the freshwater-head difference flow plus a term of the zeta
// surfaces and zone densities, and that term does not depend on the heads.
// It also keeps what the zeta solve and the budget read: position codes,
// zone conductances and their sums, the densities at the top and bottom of
// each cell, and the density face terms with their running sums.
//
// SGWF2VOV2CHFLOW leaves each specified-head cell's net outflow in BUFF.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "basic/global.h"
#include "swi/vov2.h"
#include "swi/vov2_detail.h"
#include "util/fformat.h"
#include "util/units.h"

namespace pel {

void vov2_zone_conductances(Vov2& d, const ModelGlobal& g) {
  const Shape s = g.shape();
  const int nz = d.NZONES;
  for (int k = 1; k <= g.NLAY; ++k)
    for (int i = 1; i <= g.NROW; ++i)
      for (int j = 1; j <= g.NCOL; ++j) {
        const std::size_t c = s.at(j, i, k);
        if (g.IBOUND[c] == 0) {
          for (int z = 1; z <= nz; ++z) {
            d.ZONECONDROW(c, z) = d.ZONECONDCOL(c, z) = 0.0f;
            d.CUMCONDROW(c, z) = d.CUMCONDCOL(c, z) = 0.0f;
          }
          continue;
        }
        float sumr = 0.0f, sumc = 0.0f;
        for (int z = 1; z <= nz; ++z) {
          const float b1 = d.ZETA(c, z) - d.ZETA(c, z + 1);
          float fr = 0.0f, fc = 0.0f;
          if (j < g.NCOL) {
            const std::size_t e = c + 1;
            const float b2 = d.ZETA(e, z) - d.ZETA(e, z + 1);
            if (b1 > 0.0f && b2 > 0.0f) fr = (b1 * g.DELR(j + 1) + b2 * g.DELR(j)) / (g.DELR(j + 1) + g.DELR(j));
          }
          if (i < g.NROW) {
            const std::size_t e = c + static_cast<std::size_t>(g.NCOL);
            const float b2 = d.ZETA(e, z) - d.ZETA(e, z + 1);
            if (b1 > 0.0f && b2 > 0.0f) fc = (b1 * g.DELC(i + 1) + b2 * g.DELC(i)) / (g.DELC(i + 1) + g.DELC(i));
          }
          d.ZONECONDROW(c, z) = g.CONDROW[c] * fr;
          d.ZONECONDCOL(c, z) = g.CONDCOL[c] * fc;
          sumr += fr;
          sumc += fc;
        }
        if (j == g.NCOL) sumr = 1.0f;
        if (i == g.NROW) sumc = 1.0f;
        for (int z = 1; z <= nz; ++z) {
          if (sumr != 0.0f) d.ZONECONDROW(c, z) /= sumr;
          if (sumc != 0.0f) d.ZONECONDCOL(c, z) /= sumc;
        }
        d.CUMCONDROW(c, nz) = d.ZONECONDROW(c, nz);
        d.CUMCONDCOL(c, nz) = d.ZONECONDCOL(c, nz);
        for (int z = nz - 1; z >= 1; --z) {
          d.CUMCONDROW(c, z) = d.ZONECONDROW(c, z) + d.CUMCONDROW(c, z + 1);
          d.CUMCONDCOL(c, z) = d.ZONECONDCOL(c, z) + d.CUMCONDCOL(c, z + 1);
        }
      }
  // Position codes.
  for (int k = 1; k <= g.NLAY; ++k)
    for (int i = 1; i <= g.NROW; ++i)
      for (int j = 1; j <= g.NCOL; ++j) {
        const std::size_t c = s.at(j, i, k);
        d.IZETAPOS(c, 1) = 0;
        const double bot = g.BOTELEV(j, i, g.LAYBOTIDX(k));
        for (int n = 2; n <= nz; ++n) {
          int code = 0;
          if (g.IBOUND[c] == 0)
            code = 3;
          else if (d.ZETA(c, n) >= d.ZETA(c, 1))
            code = 1;
          else if (d.ZETA(c, n) <= d.ZETA(c, nz + 1) || bot > g.HNEW[c])
            code = 2;
          d.IZETAPOS(c, n) = code;
        }
      }
  // The middle zones (between two zeta surfaces) carry no flow across a
  // face where either surface leaves the cell on either side; the sums keep
  // the unblocked values.
  for (int k = 1; k <= g.NLAY; ++k)
    for (int i = 1; i <= g.NROW; ++i)
      for (int j = 1; j <= g.NCOL; ++j) {
        const std::size_t c = s.at(j, i, k);
        if (g.IBOUND[c] == 0) continue;
        for (int z = 2; z <= nz - 1; ++z) {
          const int here = d.IZETAPOS(c, z) + d.IZETAPOS(c, z + 1);
          if (j < g.NCOL && here + d.IZETAPOS(c + 1, z) + d.IZETAPOS(c + 1, z + 1) > 0) d.ZONECONDROW(c, z) = 0.0f;
          const std::size_t f = c + static_cast<std::size_t>(g.NCOL);
          if (i < g.NROW && here + d.IZETAPOS(f, z) + d.IZETAPOS(f, z + 1) > 0) d.ZONECONDCOL(c, z) = 0.0f;
        }
      }
  // Densities at the top and the bottom of each cell.
  const float top1 = d.nuzone(1), botn = d.nuzone(nz);
  for (std::size_t c = 0; c < s.at(g.NCOL, g.NROW, g.NLAY) + 1; ++c) {
    float t = top1, b = botn;
    if (g.IBOUND[c] != 0)
      for (int n = 2; n <= nz; ++n) {
        if (d.IZETAPOS(c, n) == 1) t += d.nudiff(n);
        const int m = nz + 2 - n;
        if (d.IZETAPOS(c, m) == 2) b -= d.nudiff(m);
      }
    d.NUTOP[c] = t;
    d.NUBOT[c] = b;
  }
}

namespace {

// The density part of the flow from cell c to its neighbour e across a face
// of zone conductances zc and sums cum: positive from c to e.
float density_face(const Vov2& d, const Planes<float>& zc, const Planes<float>& cum, std::size_t c, std::size_t e) {
  float q = 0.0f;
  for (int z = 1; z <= d.NZONES; ++z) {
    const float dz = d.ZETA(e, z) - d.ZETA(c, z);
    const float db = (d.ZETA(e, z) - d.ZETA(e, z + 1)) - (d.ZETA(c, z) - d.ZETA(c, z + 1));
    q += -d.nudiff(z) * cum(c, z) * dz + d.nuvar(z) * zc(c, z) * db;
  }
  return q;
}

}  // namespace

namespace {

// The surfaces and accumulators of the start of the step: at entry, and
// again when a sub-step is refused (then only in cells that are not inactive).
void restore_step_start(Vov2& d, const ModelGlobal& g, bool all) {
  const int nz = d.NZONES;
  const auto ib = g.IBOUND.flat();
  for (int n = 1; n <= nz; ++n) {
    const auto from = d.ZETAOLD.plane(n);
    auto z = d.ZETA.plane(n), sub = d.ZETASUBOLD.plane(n);
    for (std::size_t c = 0; c < from.size(); ++c)
      if (all || ib[c] != 0) z[c] = sub[c] = from[c];
  }
  for (std::size_t c = 0; c < ib.size(); ++c)
    if (all || ib[c] != 0) d.SWIADDTOFLF[c] = d.SWIADDTOFRF[c] = d.SWIADDTOFFF[c] = 0.0f;
  for (Planes<float>* a : {&d.ZBUDSRFA, &d.ZBUDSRFB, &d.ZBUDSRFC, &d.ZBUDSRFD, &d.ZBUDSRCW, &d.ZBUDSRCH})
    for (int n = 1; n <= a->planes(); ++n) {
      auto p = a->plane(n);
      for (std::size_t c = 0; c < p.size(); ++c)
        if (all || ib[c] != 0) p[c] = 0.0f;
    }
}

// The sub-step line: 20-character text, IADPT, DELT and SWIDELT (and the
// factor asked for).
void substep_line(const Vov2& d, const char* text, bool factor) {
  Unit& out = units().output(gbl().LISTUNIT);
  const char* fmt = "1X,A20,1X,\"IADPT      :\",1X,I10,1X,\"DELT       :\",1X,G10.3,1X,\"SWI DELT   :\",1X,G10.3";
  if (factor)
    fput(out, std::string(fmt) + ",1X,\"ADJ. FACTOR:\",1X,G10.3", text, d.IADPT, bas().DELT, d.SWIDELT, d.SLOPERATIO);
  else
    fput(out, fmt, text, d.IADPT, bas().DELT, d.SWIDELT);
}

// One sub-step's density terms (weight w = 1 / IADPT) into RHSTERM and the
// running sums.
void density_terms(Vov2& d, ModelGlobal& g, float w) {
  const Shape s = g.shape();
  const int nz = d.NZONES;
  vov2_zone_conductances(d, g);
  // The lower-face term of a cell is formed when the cell below it is
  // visited.
  for (int k = 1; k <= g.NLAY; ++k)
    for (int i = 1; i <= g.NROW; ++i)
      for (int j = 1; j <= g.NCOL; ++j) {
        const std::size_t c = s.at(j, i, k);
        d.DFLOWROW[c] = d.DFLOWCOL[c] = d.QLOWDENS[c] = 0.0f;
        if (g.IBOUND[c] == 0) continue;
        if (j < g.NCOL && g.IBOUND[c + 1] != 0) d.DFLOWROW[c] = density_face(d, d.ZONECONDROW, d.CUMCONDROW, c, c + 1);
        const std::size_t f = c + static_cast<std::size_t>(g.NCOL);
        if (i < g.NROW && g.IBOUND[f] != 0) d.DFLOWCOL[c] = density_face(d, d.ZONECONDCOL, d.CUMCONDCOL, c, f);
        if (k > 1) {
          const std::size_t a = s.at(j, i, k - 1);
          float v = 0.0f;
          for (int z = 1; z <= nz; ++z) v += d.nuzone(z) * (d.ZETA(a, z) - d.ZETA(a, z + 1));
          if (g.IBOUND[a] != 0) {
            d.QLOWDENS[a] =
                g.CONDLAY[a] * ((d.ZETA(a, nz + 1) - d.ZETA(c, 1)) * 0.5f * (d.NUBOT[a] + d.NUTOP[c]) + v);
            d.SWIADDTOFLF[a] += d.QLOWDENS[a] * w;
          }
        }
        d.SWIADDTOFRF[c] += d.DFLOWROW[c] * w;
        d.SWIADDTOFFF[c] += d.DFLOWCOL[c] * w;
      }
  // Each term formed in single precision, added in double.
  auto rhs = g.RHSTERM.flat();
  const std::size_t plane = static_cast<std::size_t>(g.NCOL) * static_cast<std::size_t>(g.NROW);
  const std::size_t row = static_cast<std::size_t>(g.NCOL);
  for (int k = 1; k <= g.NLAY; ++k)
    for (int i = 1; i <= g.NROW; ++i)
      for (int j = 1; j <= g.NCOL; ++j) {
        const std::size_t c = s.at(j, i, k);
        if (g.IBOUND[c] == 0) continue;
        double r = rhs[c];
        if (j > 1) r -= w * d.DFLOWROW[c - 1];
        if (j < g.NCOL) r += w * d.DFLOWROW[c];
        if (i > 1) r -= w * d.DFLOWCOL[c - row];
        if (i < g.NROW) r += w * d.DFLOWCOL[c];
        if (k > 1) r -= w * d.QLOWDENS[c - plane];
        if (k < g.NLAY) r += w * d.QLOWDENS[c];
        rhs[c] = r;
      }
}

}  // namespace

int vov2_more_substeps(int iadpt, float factor, int nadptmx) {
  const float want = std::ceil(static_cast<float>(iadpt) * factor);
  // At least one more, so that the restarts end even when the product
  // rounds back to the count.
  const int more = std::max(iadpt + 1, static_cast<int>(std::min(want, static_cast<float>(nadptmx))));
  return std::min(more, nadptmx);
}

int vov2_fewer_substeps(int iadpt, int nadptmn) {
  return static_cast<int>(std::ceil(std::max(static_cast<float>(nadptmn), static_cast<float>(iadpt) * 0.5f)));
}

void GWF2VOV2FORM(int KSTP, int KPER, int STEPITER, int GRIDNUM) {
  SGWF2VOV2SETPTR(GRIDNUM);
  Vov2& d = vov2();
  ModelGlobal& g = gbl();

  // Entry: keep RHSTERM as the other packages left it; the density terms
  // of the last call, which the heads now in HNEW balance; the surfaces from
  // the start of the step; accumulators cleared.
  std::copy(g.RHSTERM.flat().begin(), g.RHSTERM.flat().end(), d.RHSSAVE.begin());
  if (d.ADPTFLAG != 0) {
    // (restore_step_start clears every cell of the terms swapped out.)
    std::swap(d.LASTADDTOFLF, d.SWIADDTOFLF);
    std::swap(d.LASTADDTOFRF, d.SWIADDTOFRF);
    std::swap(d.LASTADDTOFFF, d.SWIADDTOFFF);
  }
  restore_step_start(d, g, true);
  d.SWIDELT = bas().DELT * (1.0f / static_cast<float>(d.IADPT));
  // Longer sub-steps at the first iteration of a step after an accepted one.
  if (d.ADPTFLAG != 0 && d.IADPT > 1 && STEPITER == 1 && d.IADPT > d.NADPTMN && d.SLOPEFLAG < 0) {
    substep_line(d, "PREVIOUS SWI DELT:  ", false);
    d.IADPT = vov2_fewer_substeps(d.IADPT, d.NADPTMN);
    d.SWIDELT = bas().DELT * (1.0f / static_cast<float>(d.IADPT));
    substep_line(d, "INCREASING SWI DELT:", false);
  }

  for (int sub = 1; sub <= d.IADPT;) {
    density_terms(d, g, 1.0f / static_cast<float>(d.IADPT));
    if (d.ADPTFLAG == 0) {
      ++sub;
      continue;
    }
    vov2_chflow(1, vov2_head_faces(d));
    vov2_count_boundary_zones(d, g, 1.0f / static_cast<float>(d.IADPT));
    d.ISUBSTEP = sub;
    SGWF2VOV2ZETASOLVE(KSTP, KPER);
    if (d.SLOPEFLAG < 1 || d.IADPT == d.NADPTMX || d.SLOPERATIO <= 1.0f) {
      d.SLOPEFLAG = -1;
      d.SLOPERATIO = 1.0f;
      SGWF2VOV2TIPTOE(KSTP, KPER);
      ++sub;
      continue;
    }
    // Refused: the step again from its start with more sub-steps.
    substep_line(d, "PREVIOUS SWI DELT:  ", true);
    const auto ib = g.IBOUND.flat();
    auto rhs = g.RHSTERM.flat();
    for (std::size_t c = 0; c < ib.size(); ++c)
      if (ib[c] != 0) rhs[c] = d.RHSSAVE[c];
    restore_step_start(d, g, false);
    d.IADPT = vov2_more_substeps(d.IADPT, d.SLOPERATIO, d.NADPTMX);
    d.SLOPEFLAG = 0;
    d.SWIDELT = bas().DELT * (1.0f / static_cast<float>(d.IADPT));
    substep_line(d, "DECREASING SWI DELT:", false);
    d.SLOPERATIO = 1.0f;
    sub = 1;
  }
}

Vov2Faces vov2_head_faces(const Vov2& d) {
  if (d.ADPTFLAG != 0) return {d.LASTADDTOFLF, d.LASTADDTOFRF, d.LASTADDTOFFF};
  return {d.SWIADDTOFLF, d.SWIADDTOFRF, d.SWIADDTOFFF};
}

void SGWF2VOV2CHFLOW(int CHFLOWMODE) {
  const Vov2& d = vov2();
  vov2_chflow(CHFLOWMODE, {d.SWIADDTOFLF, d.SWIADDTOFRF, d.SWIADDTOFFF});
}

namespace {

// The faces of a specified-head cell.
enum class ChFace { left, right, back, front, upper, lower };

// Calls visit(face, e, q) for every face of cell c (column j, row i, layer
// k; a specified-head cell, or for the water crossing it an active one) that
// takes part in its flow, e the neighbour and q the flow out of c across
// the face: the head-difference flow times m (0 or 1)
// plus the face's density term of `f`, in single precision.  A face counts
// unless the neighbour is inactive, a specified head while `chtoch` is
// false, or dry (its own bottom above its head).  The faces come in the
// order left, right, back, front, upper, lower.
template <class Visit>
void ch_faces(const ModelGlobal& g, const Vov2Faces& f, float m, bool chtoch, int j, int i, int k, Visit&& visit) {
  const Shape s = g.shape();
  const std::size_t plane = static_cast<std::size_t>(g.NCOL) * static_cast<std::size_t>(g.NROW);
  const std::size_t row = static_cast<std::size_t>(g.NCOL);
  const std::size_t c = s.at(j, i, k);
  const double h = g.HNEW[c];
  const auto counts = [&](std::size_t e, int jn, int in, int kn) {
    if (g.IBOUND[e] == 0) return false;
    if (g.IBOUND[e] < 0 && !chtoch) return false;
    return !(g.BOTELEV(jn, in, g.LAYBOTIDX(kn)) > g.HNEW[e]);
  };
  if (j > 1 && counts(c - 1, j - 1, i, k))
    visit(ChFace::left, c - 1, static_cast<float>(h - g.HNEW[c - 1]) * m * g.CONDROW[c - 1] - f.rf[c - 1]);
  if (j < g.NCOL && counts(c + 1, j + 1, i, k))
    visit(ChFace::right, c + 1, static_cast<float>(h - g.HNEW[c + 1]) * m * g.CONDROW[c] + f.rf[c]);
  if (i > 1 && counts(c - row, j, i - 1, k))
    visit(ChFace::back, c - row, static_cast<float>(h - g.HNEW[c - row]) * m * g.CONDCOL[c - row] - f.ff[c - row]);
  if (i < g.NROW && counts(c + row, j, i + 1, k))
    visit(ChFace::front, c + row, static_cast<float>(h - g.HNEW[c + row]) * m * g.CONDCOL[c] + f.ff[c]);
  if (k > 1 && counts(c - plane, j, i, k - 1)) {
    const double top = g.BOTELEV(j, i, g.LAYBOTIDX(k) - 1);
    visit(ChFace::upper, c - plane,
          static_cast<float>(std::max(h, top) - g.HNEW[c - plane]) * m * g.CONDLAY[c - plane] - f.lf[c - plane]);
  }
  if (k < g.NLAY && counts(c + plane, j, i, k + 1)) {
    const double top = g.BOTELEV(j, i, g.LAYBOTIDX(k + 1) - 1);
    visit(ChFace::lower, c + plane,
          static_cast<float>(h - std::max(g.HNEW[c + plane], top)) * m * g.CONDLAY[c] + f.lf[c]);
  }
}

// The flow package's CHTOCH, or always for the whole flow (mode 1): the
// density part alone (mode 0) is the main budget's row beside the flow
// package's constant-head row, which counts a face between two specified
// heads only under CHTOCH.  The whole flow is the water each specified-head
// cell supplies to the zeta equations and to the zone budget: the zeta
// equations carry the flow across such a face whatever CHTOCH says (a sea
// cell beyond the coast cell feeds it), so the supply counts it too, or
// that water would enter a zone unbooked.
bool counts_chtoch(int CHFLOWMODE) { return bas().CHTOCHFLAG != 0 || CHFLOWMODE == 1; }

// The water that specified-head cell c (column j, row i, layer k) gives
// through its boundary to each zone in this zeta step, into q[1 .. NZONES]
// (negative: water it takes from the zone), BUFF of the cell in all.
//
// A cell with an equation for some surface takes or gives its boundary
// water as one zone, the zone the zeta equations put it in (ISOURCE, and
// the uppermost zone present where that zone is missing): its own zones
// change by the rest.  A cell filled by one zone (every surface on its top
// or bottom) has no equation and keeps its zones, so its boundary gives or
// takes across each face what crosses that face, of the zone the rest of
// the solve makes it: along a row or a column, below each surface as much
// as the neighbour's equation takes from below it (vov2_flow_below) where
// the surface lies inside the neighbour, all of the face flow where the
// neighbour lies below the surface and none where above it.  So a coast
// cell full of salt passes the fresh water of a fresh neighbour as fresh
// water.  Across the top and the bottom the water is the cell's own zone,
// as the zone mixing between layers books it.
void ch_zone_water(const Vov2& d, const ModelGlobal& g, const Vov2Faces& f, int j, int i, int k, float* q) {
  const int nz = d.NZONES;
  const std::size_t c = g.shape().at(j, i, k);
  for (int z = 1; z <= nz; ++z) q[z] = 0.0f;
  int own = 1;  // the one zone of a cell with no equation
  bool one = g.HNEW[c] >= g.BOTELEV(j, i, g.LAYBOTIDX(k));
  for (int n = 2; n <= nz && one; ++n) {
    const int code = d.IZETAPOS(c, n);
    if (code == 1) own = n;
    one = code == 1 || code == 2;
  }
  if (!one) {
    q[vov2_source_zone(d, c, -double{g.BUFF[c]}, d.ZETASUBOLD)] = g.BUFF[c];
    return;
  }
  ch_faces(g, f, 1.0f, counts_chtoch(1), j, i, k, [&](ChFace face, std::size_t e, float out) {
    if (face == ChFace::upper || face == ChFace::lower) {
      q[own] += out;
      return;
    }
    const bool along_row = face == ChFace::left || face == ChFace::right;
    const int je = face == ChFace::left ? j - 1 : face == ChFace::right ? j + 1 : j;
    const int ie = face == ChFace::back ? i - 1 : face == ChFace::front ? i + 1 : i;
    const bool first = face == ChFace::left || face == ChFace::back;  // e the low-index side
    const Vov2Cell here{c, j, i}, there{e, je, ie};
    // The part of the flow out of c below surface n; above surface 1 all of it.
    float above = out;
    for (int n = 2; n <= nz; ++n) {
      const int code = d.IZETAPOS(e, n);
      float below = 0.0f;
      if (code == 1)
        below = out;
      else if (code == 0) {
        const float ab = first ? vov2_flow_below(d, g, f, k, there, here, along_row, n, d.IZETAPOS(c, n))
                               : vov2_flow_below(d, g, f, k, here, there, along_row, n, d.IZETAPOS(c, n));
        below = first ? -ab : ab;
      }
      q[n - 1] += above - below;
      above = below;
    }
    q[nz] += above;
  });
}

}  // namespace

void vov2_chflow(int CHFLOWMODE, const Vov2Faces& f) {
  ModelGlobal& g = gbl();
  const Shape s = g.shape();
  const float m = static_cast<float>(CHFLOWMODE);
  const bool chtoch = counts_chtoch(CHFLOWMODE);
  auto buff = g.BUFF.flat();
  std::fill(buff.begin(), buff.end(), 0.0f);
  for (int k = 1; k <= g.NLAY; ++k)
    for (int i = 1; i <= g.NROW; ++i)
      for (int j = 1; j <= g.NCOL; ++j) {
        const std::size_t c = s.at(j, i, k);
        if (g.IBOUND[c] >= 0) continue;
        float q = 0.0f;
        ch_faces(g, f, m, chtoch, j, i, k, [&](ChFace, std::size_t, float out) { q += out; });
        buff[c] = q;
      }
}

Vov2Crossing vov2_largest_crossing(const Vov2& d, const ModelGlobal& g, const Vov2Faces& f) {
  const Shape s = g.shape();
  const float dry = bas().DRYHEAD;
  Vov2Crossing most;
  for (int k = 1; k <= g.NLAY; ++k)
    for (int i = 1; i <= g.NROW; ++i)
      for (int j = 1; j <= g.NCOL; ++j) {
        const std::size_t c = s.at(j, i, k);
        const int ib = g.IBOUND[c];
        const float top = g.BOTELEV(j, i, g.LAYBOTIDX(k) - 1), bot = g.BOTELEV(j, i, g.LAYBOTIDX(k));
        if (ib <= 0 || !vov2_holds_zones(dry, g.HNEW[c], bot)) continue;
        double in = 0.0, out = 0.0;
        bool edge = false;  // a surface on the top or bottom on one side of a face only
        ch_faces(g, f, 1.0f, true, j, i, k, [&](ChFace, std::size_t e, float q) {
          (q > 0.0f ? out : in) += std::fabs(q);
          for (int n = 2; n <= d.NZONES && !edge; ++n) edge = d.IZETAPOS(e, n) != d.IZETAPOS(c, n);
        });
        if (!edge) continue;
        // The water its boundary takes (positive) or gives.
        const double qb = d.RHSSAVE[c] - g.DIAGCOEF[c] * g.HNEW[c];
        (qb > 0.0 ? out : in) += std::fabs(qb);
        const double held =
            double{g.DELR(j)} * g.DELC(i) * d.SSZ[c] * (std::min(static_cast<float>(g.HNEW[c]), top) - bot);
        const double crossing = std::max(in, out) * bas().DELT;
        const double ratio = held > 0.0 ? crossing / held : crossing > 0.0 ? HUGE_VAL : 0.0;
        if (ratio > most.ratio) most = {ratio, c};
      }
  return most;
}

void vov2_count_boundary_zones(Vov2& d, const ModelGlobal& g, float w) {
  const Shape s = g.shape();
  const Vov2Faces f = vov2_head_faces(d);
  std::vector<float>& q = d.zone_water;
  for (int k = 1; k <= g.NLAY; ++k)
    for (int i = 1; i <= g.NROW; ++i)
      for (int j = 1; j <= g.NCOL; ++j) {
        const std::size_t c = s.at(j, i, k);
        const int ib = g.IBOUND[c];
        if (ib < 0) {
          ch_zone_water(d, g, f, j, i, k, q.data());
          for (int z = 1; z <= d.NZONES; ++z) d.ZBUDSRCH(c, z) += w * q[static_cast<std::size_t>(z)];
        } else if (ib > 0 && vov2_in_substeps(d)) {
          double out = 0.0;  // water leaving the aquifer when positive
          if (g.HNEW[c] > g.BOTELEV(j, i, g.LAYBOTIDX(k))) out = d.RHSSAVE[c] - g.HNEW[c] * g.DIAGCOEF[c];
          d.ZBUDSRCW(c, vov2_source_zone(d, c, out, d.ZETASUBOLD)) += w;
        }
      }
}

}  // namespace pel
