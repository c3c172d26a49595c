// Saturation, residual, Jacobian assembly and head update of the Newton
// outer iteration.
#include "solvers/newton_kernel.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "util/blocksums.h"
#include "util/threads.h"

namespace pel {

namespace {

// Face of the cell (j, i, k) towards the cell of equation m.
int face_towards(const NewtonSystem& sys, int m, int j, int i, int k) {
  const int k2 = sys.eqn_layer(m), i2 = sys.eqn_row(m), j2 = sys.eqn_col(m);
  if (k2 < k) return kFaceUp;
  if (i2 < i) return kFaceBack;
  if (j2 < j) return kFaceLeft;
  if (j < j2) return kFaceRight;
  if (i < i2) return kFaceFront;
  return kFaceDown;
}

// The conductance of face f of cell (j, i, k) as the flow package stored it.
double face_conductance(const NewtonModel& m, const Shape& s, int f, int j, int i, int k) {
  switch (f) {
    case kFaceUp: return m.CONDLAY[s.at(j, i, k - 1)];
    case kFaceBack: return m.CONDCOL[s.at(j, i - 1, k)];
    case kFaceLeft: return m.CONDROW[s.at(j - 1, i, k)];
    case kFaceRight: return m.CONDROW[s.at(j, i, k)];
    case kFaceFront: return m.CONDCOL[s.at(j, i, k)];
    default: return m.CONDLAY[s.at(j, i, k)];
  }
}

double sat_of(const NewtonSystem& sys, const NewtonModel& m, std::size_t cell) {
  const int n = sys.CELLEQN[cell];
  return n > 0 ? m.SATNEW[n - 1] : 0.0;
}

// Writes only the heads of equation n's own cell (HNEW, HEADLAST, NEWTSOLN);
// of the others it reads IBOUND in its column and its neighbours' saturated
// fractions, which no update changes: the equations may be adjusted side by
// side.
void bottom_adjust(NewtonSystem& sys, const NewtonModel& m, int n) {
  const Shape s{m.NCOL, m.NROW, m.NLAY};
  const int k = sys.eqn_layer(n), i = sys.eqn_row(n), j = sys.eqn_col(n);
  const std::size_t c = s.at(j, i, k);
  int L = k;
  for (int jl = k + 1; jl < m.NLAY; ++jl)
    if (m.IBOUND[s.at(j, i, jl)] > 0) ++L;
  double B;
  if (k == m.NLAY) B = m.bottom(j, i, k);
  else if (m.IBOUND[s.at(j, i, L + 1)] == 0) B = m.bottom(j, i, L);
  else return;
  const double h = m.HNEW[c];
  if (!(h < B)) return;
  if (sys.HEADLAST[c] < B) sys.HEADLAST[c] = B + static_cast<double>(1.0e-6f);
  double sum = sat_of(sys, m, c);
  for (int f = 0; f < 6; ++f) {
    int nj, ni, nk;
    if (newton_neighbour(f, j, i, k, m.NCOL, m.NROW, m.NLAY, nj, ni, nk)) sum += sat_of(sys, m, s.at(nj, ni, nk));
  }
  if (sum < static_cast<double>(1.0e-7f)) {
    m.HNEW[c] = (sys.HEADLAST[c] + B) * 0.5;
    sys.NEWTSOLN[n] = m.HNEW[c] - h;
  }
}

// The value of largest size of a scan in equation order and its equation
// (-1 while none is above 0): each value replaces the one kept only when it
// is larger in size (one that is not a number never does), so that the
// scans of consecutive ranges of equations, merged in their order, keep
// what one scan over all of them keeps, the first of equal sizes.
struct Largest {
  double value = 0;
  int eqn = -1;
  void take(double v, int n) {
    if (std::abs(v) > std::abs(value)) {
      value = v;
      eqn = n;
    }
  }
  Largest& operator+=(const Largest& later) {
    take(later.value, later.eqn);
    return *this;
  }
};

HeadChange change_at(const NewtonSystem& sys, const Largest& big) {
  HeadChange h;
  if (big.eqn >= 0) {
    h.value = big.value;
    h.col = sys.eqn_col(big.eqn), h.row = sys.eqn_row(big.eqn), h.lay = sys.eqn_layer(big.eqn);
  }
  return h;
}

// The squares of the residuals and the largest of them, of a block of
// equations.
struct ResidualSums {
  double squares = 0;
  Largest big;
  ResidualSums& operator+=(const ResidualSums& later) {
    squares += later.squares;
    big += later.big;
    return *this;
  }
};

}  // namespace

double newton_saturation(double h, double top, double bot, bool convertible, double e) {
  if (!convertible) return 1.0;
  const double x = std::max((h - bot) / (top - bot), 1.0e-9);
  const double a = 1.0 / (1.0 - e);
  if (x < e) return a * x * x / (2.0 * e);
  if (x < 1.0 - e) return a * x + (1.0 - a) * 0.5;
  if (x < 1.0) return 1.0 - a * (1.0 - x) * (1.0 - x) / (2.0 * e);
  return 1.0;
}

// The derivative of the smoothing above (its upper quadratic branch falls
// to 0 at the cell top, where the saturation reaches 1).
double newton_saturation_derivative(double h, double top, double bot, bool convertible, double e) {
  if (!convertible) return 0.0;
  const double T = top - bot;
  const double x = std::max((h - bot) / T, 1.0e-9);
  const double a = 1.0 / (1.0 - e);
  if (x < e) return a * x / (e * T);
  if (x < 1.0 - e) return a / T;
  if (x < 1.0) return a * (1.0 - x) / (e * T);
  return 0.0;
}

void newton_cell_terms(const NewtonSystem& sys, const NewtonModel& m, int j, int i, int k, CellTerms& t) {
  const Shape s{m.NCOL, m.NROW, m.NLAY};
  const std::size_t c = s.at(j, i, k);
  const bool conv = m.convertible(k);
  t.head = m.HNEW[c];
  for (int f = 0; f < 6; ++f) {
    t.cond[f] = 0;
    t.nbrhead[f] = 0;
    int nj, ni, nk;
    if (!newton_neighbour(f, j, i, k, m.NCOL, m.NROW, m.NLAY, nj, ni, nk)) continue;
    const std::size_t nb = s.at(nj, ni, nk);
    if (m.IBOUND[nb] == 0) continue;
    t.nbrhead[f] = m.HNEW[nb];
    double cond = face_conductance(m, s, f, j, i, k);
    if (conv && f != kFaceUp && f != kFaceDown) {
      const bool nbr_up = t.nbrhead[f] - t.head > 1.0e-15;
      const int uj = nbr_up ? nj : j, ui = nbr_up ? ni : i;
      const std::size_t u = nbr_up ? nb : c;
      cond *= (m.top(uj, ui, k) - m.bottom(uj, ui, k)) * sat_of(sys, m, u);
    }
    t.cond[f] = cond;
  }
  t.hcof = m.DIAGCOEF[c];
  t.rhs = m.RHSTERM[c];
}

double newton_residual(const CellTerms& t, float hnoflo) {
  if (t.head == static_cast<double>(hnoflo)) return 0.0;
  double flow = 0, sum = 0;
  for (int f = 0; f < 6; ++f) {
    flow += t.cond[f] * t.nbrhead[f];
    sum += t.cond[f];
  }
  return flow + t.head * (t.hcof - sum) - t.rhs;
}

double newton_upstream_derivative(const NewtonSystem& sys, const NewtonModel& m, int n, int f, double smoothfrac) {
  if (f < kFaceBack || f > kFaceFront) return 0.0;
  const int k = sys.eqn_layer(n), i = sys.eqn_row(n), j = sys.eqn_col(n);
  if (m.LAYTYP[k - 1] == 0) return 0.0;
  int nj, ni, nk;
  if (!newton_neighbour(f, j, i, k, m.NCOL, m.NROW, m.NLAY, nj, ni, nk)) return 0.0;
  const Shape s{m.NCOL, m.NROW, m.NLAY};
  const double h = m.HNEW[sys.eqn_cell(n)];
  if (!(m.HNEW[s.at(nj, ni, nk)] < h)) return 0.0;
  const double top = m.top(j, i, k), bot = m.bottom(j, i, k);
  const double g = (top - bot) * newton_saturation_derivative(h, top, bot, m.convertible(k), smoothfrac);
  return face_conductance(m, s, f, j, i, k) * g;
}

ResidualNorm newton_residual_norm(const NewtonSystem& sys, const NewtonModel& m) {
  const int neq = sys.NACTCELL;
  const ResidualSums sums =
      block_sums<ResidualSums>(neq, neq, [&](std::ptrdiff_t n0, std::ptrdiff_t n1, ResidualSums& acc) {
        CellTerms t;
        for (int n = static_cast<int>(n0); n < n1; ++n) {
          if (m.IBOUND[sys.eqn_cell(n)] <= 0) continue;
          newton_cell_terms(sys, m, sys.eqn_col(n), sys.eqn_row(n), sys.eqn_layer(n), t);
          const double res = newton_residual(t, m.HNOFLO);
          acc.squares += res * res;
          acc.big.take(res, n);
        }
      });
  const HeadChange big = change_at(sys, sums.big);
  return ResidualNorm{std::sqrt(sums.squares), big.value, big.col, big.row, big.lay};
}

namespace {

// Equations e0 .. e1-1 of newton_jacobian: each writes only its own row,
// right-hand side and solution entry.
void jacobian_rows(NewtonSystem& sys, const NewtonModel& m, double smoothfrac, int e0, int e1) {
  const Shape s{m.NCOL, m.NROW, m.NLAY};
  CellTerms t;
  for (int n = e0; n < e1; ++n) {
    const int k = sys.eqn_layer(n), i = sys.eqn_row(n), j = sys.eqn_col(n);
    const std::size_t c = s.at(j, i, k);
    const int p0 = sys.ROWPTR[n], p1 = sys.ROWPTR[n + 1];
    sys.NEWTSOLN[n] = m.HNEW[c];
    if (m.IBOUND[c] < 0) {
      sys.MATVAL[p0] = 1.0;
      for (int p = p0 + 1; p < p1; ++p) sys.MATVAL[p] = 0.0;
      sys.NEWTRHS[n] = m.HNEW[c];
      continue;
    }
    newton_cell_terms(sys, m, j, i, k, t);
    double& diag = sys.MATVAL[p0];
    if (m.convertible(k)) {
      for (int p = p0 + 1; p < p1; ++p) {
        const int mm = sys.COLIDX[p];
        const int f = face_towards(sys, mm, j, i, k);
        const double du = newton_upstream_derivative(sys, m, n, f, smoothfrac);
        if (std::abs(du) > 1.0e-15) diag += (m.HNEW[sys.eqn_cell(mm)] - m.HNEW[c]) * du;
      }
    }
    double csum = 0;
    for (double v : t.cond) csum += v;
    diag = diag - csum + t.hcof;
    sys.NEWTRHS[n] = -newton_residual(t, m.HNOFLO) + t.head * diag;
    double off = 0;
    for (int p = p0 + 1; p < p1; ++p) {
      const int mm = sys.COLIDX[p];
      const int f = face_towards(sys, mm, j, i, k);
      const double du = newton_upstream_derivative(sys, m, mm, 5 - f, smoothfrac);
      const double v = t.cond[f] + (t.nbrhead[f] - t.head) * du;
      sys.MATVAL[p] = v;
      sys.NEWTRHS[n] += t.nbrhead[f] * v;
      off += v;
    }
    if (std::abs(diag) < 1.0e-9) {
      diag = 1.0;
      sys.NEWTRHS[n] += t.head;
    } else if (std::abs(off) < 1.0e-9) {
      diag += 1.0e-9;
      sys.NEWTRHS[n] += 1.0e-9 * t.head;
    }
  }
}

}  // namespace

void newton_jacobian(NewtonSystem& sys, const NewtonModel& m, double smoothfrac) {
  ThreadPool::get().run(sys.NACTCELL, [&](int t, int nt) {
    std::ptrdiff_t e0, e1;
    share(sys.NACTCELL, t, nt, e0, e1);
    jacobian_rows(sys, m, smoothfrac, static_cast<int>(e0), static_cast<int>(e1));
  });
}

// The largest of each block of equations is merged in the order of the
// blocks (block_sums), whichever thread updated them.
HeadChange newton_dbd_update(NewtonSystem& sys, const NewtonModel& m, const NewtonUpdate& u, int kiter) {
  const int neq = sys.NACTCELL;
  const Largest big = block_sums<Largest>(neq, neq, [&](std::ptrdiff_t n0, std::ptrdiff_t n1, Largest& acc) {
    for (int n = static_cast<int>(n0); n < n1; ++n) {
      const std::size_t c = sys.eqn_cell(n);
      const double delta = sys.NEWTSOLN[n] - m.HNEW[c];
      sys.NEWTSOLN[n] = delta;
      if (kiter == 1) {
        sys.DBDWEIGHT[n] = 1.0;
        sys.DBDAVG[n] = delta;
      }
      double w = sys.DBDAVG[n] * delta >= 0 ? u.DBDINCREASE + sys.DBDWEIGHT[n] : u.DBDREDUCE * sys.DBDWEIGHT[n];
      w = std::min(w, 1.0);
      sys.DBDAVG[n] = (1.0 - u.DBDRELAX) * delta + u.DBDRELAX * sys.DBDAVG[n];
      sys.DBDWEIGHT[n] = w;
      const double change = u.DBDMOMENTUM * sys.DBDAVG[n] + w * delta;
      sys.NEWTSOLN[n] = change;
      m.HNEW[c] = sys.HEADLAST[c] + change;
      if (u.BOTADJUST > 0 && m.convertible(sys.eqn_layer(n))) bottom_adjust(sys, m, n);
      acc.take(sys.NEWTSOLN[n], n);
    }
  });
  return change_at(sys, big);
}

HeadChange newton_backtrack(NewtonSystem& sys, const NewtonModel& m, const NewtonUpdate& u) {
  const int neq = sys.NACTCELL;
  const Largest big = block_sums<Largest>(neq, neq, [&](std::ptrdiff_t n0, std::ptrdiff_t n1, Largest& acc) {
    for (int n = static_cast<int>(n0); n < n1; ++n) {
      const std::size_t c = sys.eqn_cell(n);
      sys.HEADLAST[c] -= sys.NEWTSOLN[n];
      sys.NEWTSOLN[n] *= u.BTRACKFAC;
      m.HNEW[c] = sys.HEADLAST[c] + sys.NEWTSOLN[n];
      if (u.BOTADJUST > 0 && m.convertible(sys.eqn_layer(n))) bottom_adjust(sys, m, n);
      acc.take(sys.NEWTSOLN[n], n);
    }
  });
  return change_at(sys, big);
}

}  // namespace pel
