// Vector kernels of the Krylov solvers on the threads of the pool
// (util/threads.h): dot products and norms summed over a fixed partition of
// the vector (blocks of kVecBlock entries, each summed in order, then the
// blocks in order), so that their values do not depend on the number of
// threads, nor on any library; updates and the compressed-row product,
// whose values do not depend on how the rows are shared out.  `part` holds
// vec_partial_count(n) partial sums, allocated once by the caller.
#pragma once

#include <cstddef>

#include "solvers/ilu.h"

namespace pel {

inline constexpr std::ptrdiff_t kVecBlock = 2048;
inline std::size_t vec_partial_count(int n) {
  return static_cast<std::size_t>((std::ptrdiff_t(n) + kVecBlock - 1) / kVecBlock) + 1;
}

// x . y
double vec_dot(int n, const double* x, const double* y, double* part);
// sqrt(x . x), without overflow or underflow in the sum (a second pass on
// the scaled vector where the plain sum would lose it).
double vec_norm2(int n, const double* x, double* part);
// y += a x
void vec_axpy(int n, double a, const double* x, double* y);
// x *= a
void vec_scale(int n, double a, double* x);
// y = a x
void vec_set_scaled(int n, double a, const double* x, double* y);
// y += x
void vec_add(int n, const double* x, double* y);
// y += a x, then z . y (the new y), in one pass: the values of vec_axpy
// followed by vec_dot(n, z, y, part).
double vec_axpy_dot(int n, double a, const double* x, double* y, const double* z, double* part);
// y += a x, then sqrt(y . y), in one pass where the sum is within range:
// the values of vec_axpy followed by vec_norm2.
double vec_axpy_norm2(int n, double a, const double* x, double* y, double* part);
// y = A x, then z . y, in one pass: the values of csr_product followed by
// vec_dot(n, z, y, part).
double csr_product_dot(const CsrView& a, const double* x, double* y, const double* z, double* part);
// y = b - A x (b may be y: each position is read before it is written).
void csr_residual(const CsrView& a, const double* x, const double* b, double* y);
// y = A x; each row summed in stored order.
void csr_product(const CsrView& a, const double* x, double* y);

}  // namespace pel
