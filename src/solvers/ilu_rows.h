// One row of each substitution of incomplete LU factors (ilu.h), written
// once for the serial loops of ilu_solve and the pipelined and level-set
// forms of ilu_solve_levels: every form computes a row by the same
// arithmetic, its sum taken in stored order, so all give the same values.
#pragma once

#include "solvers/ilu.h"

namespace pel {

// The substitutions of factors f from y into z (z may be y).  Explicit:
// whether f holds explicit columns (f.explicit_columns) or row patterns.
template <class Value>
struct IluRows {
  const Value* alu;
  const int* jlu;
  const int* ju;       // diagonal pointers (explicit columns)
  const int* rp;       // row patterns, their starts and L counts, offsets
  const int* ps;
  const int* pl;
  const int* offsets;
  const double* y;
  double* z;

  IluRows(const IluFactorsOf<Value>& f, const double* y_, double* z_)
      : alu(f.ILUVAL.data()),
        jlu(f.ILUIDX.data()),
        ju(f.ILUDIAGPTR.data()),
        rp(f.row_pattern.data()),
        ps(f.pattern_start.data()),
        pl(f.pattern_lcount.data()),
        offsets(f.pattern_offsets.data()),
        y(y_),
        z(z_) {}

  // Row i of the forward substitution: z(i) = y(i) - sum of L(i,c) z(c).
  template <bool Explicit>
  void lower(int i) const {
    double t = y[i];
    if constexpr (Explicit) {
      for (int k = jlu[i]; k < ju[i]; ++k) t -= alu[k] * z[jlu[k]];
    } else {
      // Row i's columns are i plus its pattern's offsets.
      const int p = rp[i];
      const int* off = offsets + ps[p];
      const Value* v = alu + jlu[i];
      const int len = pl[p];
      const double* zi = z + i;
      for (int q = 0; q < len; ++q) t -= v[q] * zi[off[q]];
    }
    z[i] = t;
  }

  // Row i of the backward substitution: z(i) = (z(i) - sum of U(i,c) z(c))
  // times the inverted pivot.
  template <bool Explicit>
  void upper(int i) const {
    double t = z[i];
    if constexpr (Explicit) {
      for (int k = ju[i]; k < jlu[i + 1]; ++k) t -= alu[k] * z[jlu[k]];
    } else {
      const int p = rp[i];
      const int nl = pl[p];
      const int* off = offsets + ps[p] + nl;
      const Value* v = alu + jlu[i] + nl;
      const int len = jlu[i + 1] - jlu[i] - nl;
      const double* zi = z + i;
      for (int q = 0; q < len; ++q) t -= v[q] * zi[off[q]];
    }
    z[i] = alu[i] * t;
  }
};

}  // namespace pel
