// Vector kernels of the Krylov solvers (see vecops.h).
#include "solvers/vecops.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "util/threads.h"

namespace pel {
namespace {

using idx = std::ptrdiff_t;

// f(i0, i1) over the shares of [0, n) on the pool.
template <class F>
void over_ranges(int n, F&& f) {
  ThreadPool::get().run_shared(n, [&](int t, int nt) {
    idx i0, i1;
    share(n, t, nt, i0, i1);
    if (i1 > i0) f(i0, i1);
  });
}

// The sum of g(i) over [0, n): each block of kVecBlock summed in order,
// then the blocks in order (a vector of one block is summed as a plain
// loop sums it).
template <class G>
double fixed_sum(int n, double* part, G&& g) {
  const idx blocks = (idx(n) + kVecBlock - 1) / kVecBlock;
  ThreadPool::get().run_shared(n, [&](int t, int nt) {
    idx b0, b1;
    share(blocks, t, nt, b0, b1);
    for (idx b = b0; b < b1; ++b) {
      const idx e = std::min<idx>(n, (b + 1) * kVecBlock);
      double s = 0;
      for (idx i = b * kVecBlock; i < e; ++i) s += g(i);
      part[b] = s;
    }
  });
  double s = 0;
  for (idx b = 0; b < blocks; ++b) s += part[b];
  return s;
}

// The sum of g(i) over [0, n) as fixed_sum takes it, with pre(i) done for
// each i just before its term (the blocks, not the shares of [0, n), split
// the work, so pre may write what g reads).
template <class P, class G>
double fixed_sum_after(int n, double* part, P&& pre, G&& g) {
  return fixed_sum(n, part, [&](idx i) {
    pre(i);
    return g(i);
  });
}

// The norm from the sum of squares ss of x when it is within range, else
// the scaled second pass of vec_norm2.
double norm_from(int n, const double* x, double ss, double* part);

}  // namespace

double vec_dot(int n, const double* x, const double* y, double* part) {
  return fixed_sum(n, part, [&](idx i) { return x[i] * y[i]; });
}

double vec_norm2(int n, const double* x, double* part) {
  const double ss = fixed_sum(n, part, [&](idx i) { return x[i] * x[i]; });
  return norm_from(n, x, ss, part);
}

double vec_axpy_dot(int n, double a, const double* x, double* y, const double* z, double* part) {
  return fixed_sum_after(
      n, part, [&](idx i) { y[i] += a * x[i]; }, [&](idx i) { return z[i] * y[i]; });
}

double vec_axpy_norm2(int n, double a, const double* x, double* y, double* part) {
  const double ss = fixed_sum_after(
      n, part, [&](idx i) { y[i] += a * x[i]; }, [&](idx i) { return y[i] * y[i]; });
  return norm_from(n, y, ss, part);
}

namespace {

double norm_from(int n, const double* x, double ss, double* part) {
  // Within range: the plain sum holds the norm to rounding.
  if (std::isfinite(ss) && ss > DBL_MIN / DBL_EPSILON) return std::sqrt(ss);
  if (std::isnan(ss)) return ss;
  // Overflow or underflow of the squares: scale by the largest |x|.
  double big = 0;
  for (idx i = 0; i < n; ++i) {
    const double a = std::fabs(x[i]);
    if (!(a <= big)) big = a;  // a NaN wins
  }
  if (big == 0 || !std::isfinite(big)) return big;
  const double inv = 1.0 / big;
  const double s = fixed_sum(n, part, [&](idx i) {
    const double v = x[i] * inv;
    return v * v;
  });
  return big * std::sqrt(s);
}

}  // namespace

void vec_axpy(int n, double a, const double* x, double* y) {
  over_ranges(n, [&](idx i0, idx i1) {
    for (idx i = i0; i < i1; ++i) y[i] += a * x[i];
  });
}

void vec_scale(int n, double a, double* x) {
  over_ranges(n, [&](idx i0, idx i1) {
    for (idx i = i0; i < i1; ++i) x[i] *= a;
  });
}

void vec_set_scaled(int n, double a, const double* x, double* y) {
  over_ranges(n, [&](idx i0, idx i1) {
    for (idx i = i0; i < i1; ++i) y[i] = a * x[i];
  });
}

void vec_add(int n, const double* x, double* y) {
  over_ranges(n, [&](idx i0, idx i1) {
    for (idx i = i0; i < i1; ++i) y[i] += x[i];
  });
}

namespace {

// out(i, (A x)_i) for every row, each row summed in stored order.
template <class Out>
void csr_rows(const CsrView& a, const double* x, Out&& out) {
  const int* rp = a.ROWPTR.data();
  const int* ci = a.COLIDX.data();
  const double* v = a.MATVAL.data();
  over_ranges(a.n, [&](idx i0, idx i1) {
    for (idx i = i0; i < i1; ++i) {
      double t = 0;
      for (int p = rp[i]; p < rp[i + 1]; ++p) t += v[p] * x[ci[p]];
      out(i, t);
    }
  });
}

}  // namespace

void csr_product(const CsrView& a, const double* x, double* y) {
  csr_rows(a, x, [&](idx i, double t) { y[i] = t; });
}

double csr_product_dot(const CsrView& a, const double* x, double* y, const double* z, double* part) {
  const int* rp = a.ROWPTR.data();
  const int* ci = a.COLIDX.data();
  const double* v = a.MATVAL.data();
  return fixed_sum_after(
      a.n, part,
      [&](idx i) {
        double t = 0;
        for (int p = rp[i]; p < rp[i + 1]; ++p) t += v[p] * x[ci[p]];
        y[i] = t;
      },
      [&](idx i) { return z[i] * y[i]; });
}

void csr_residual(const CsrView& a, const double* x, const double* b, double* y) {
  csr_rows(a, x, [&](idx i, double t) { y[i] = b[i] - t; });
}

}  // namespace pel
