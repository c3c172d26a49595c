// XMD incomplete factorisations of the (reduced) system: the structure by
// level of fill, the values on an existing structure, and the
// drop-tolerance factorisation that builds structure and values together.
// Every row is built as a sorted linked list over column numbers (next,
// lev indexed by column), so an elimination step is a merge of two
// ascending sequences and the work arrays are reset entry by entry.
#include <algorithm>
#include <cmath>

#include "solvers/xmd_internal.h"

namespace pel {

namespace xmd_detail {

int gather_columns(std::span<const int> ROWPTR, std::span<const int> COLIDX, XmdLibrary& lib, int k) {
  const int e = lib.LORDER[k];
  int* g = lib.gather.data();
  int m = 0;
  g[m++] = 2 * k;
  for (int p = ROWPTR[e] + 1; p <= lib.IBLACKEND[e]; ++p) g[m++] = 2 * lib.INVORD[COLIDX[p]];
  for (int p = lib.IBLACKEND[e] + 1; p < ROWPTR[e + 1]; ++p) {
    const int r = COLIDX[p];
    for (int t = ROWPTR[r] + 1; t < ROWPTR[r + 1]; ++t) g[m++] = 2 * lib.INVORD[COLIDX[t]] + 1;
  }
  std::sort(g, g + m);
  // each column once, with its lowest starting level (the first after the sort)
  int u = 0;
  for (int q = 0; q < m; ++q)
    if (u == 0 || (g[q] >> 1) != (g[u - 1] >> 1)) g[u++] = g[q];
  return u;
}

void gather_values(const CsrView& a, std::span<double> b, XmdLibrary& lib, int k) {
  const int e = lib.LORDER[k];
  double* w = lib.w.data();
  const auto& ia = a.ROWPTR;
  const auto& ja = a.COLIDX;
  const auto& v = a.MATVAL;
  w[k] += v[ia[e]];
  for (int p = ia[e] + 1; p <= lib.IBLACKEND[e]; ++p) w[lib.INVORD[ja[p]]] += v[p];
  for (int p = lib.IBLACKEND[e] + 1; p < ia[e + 1]; ++p) {
    const int r = ja[p];
    const double c = v[p], d = v[ia[r]];
    for (int t = ia[r] + 1; t < ia[r + 1]; ++t) w[lib.INVORD[ja[t]]] -= (v[t] * c) / d;
    b[e] -= (c * b[r]) / d;
  }
}

int zero_red_diagonal(const CsrView& a, const XmdLibrary& lib) {
  for (int j = lib.NBLACK; j < lib.n; ++j) {
    const int r = lib.LORDER[j];
    if (a.MATVAL[a.ROWPTR[r]] == 0.0) return r;
  }
  return -1;
}

}  // namespace xmd_detail

namespace {

using xmd_detail::kNoLevel;

// Links the gathered columns of a row in ascending order; returns the first.
int link_row(XmdLibrary& lib, int count) {
  const int end = lib.NBLACK;
  for (int q = 0; q < count; ++q) {
    const int j = lib.gather[q] >> 1;
    lib.lev[j] = lib.gather[q] & 1;
    lib.next[j] = q + 1 < count ? lib.gather[q + 1] >> 1 : end;
  }
  return lib.gather[0] >> 1;
}

void size_work(XmdLibrary& lib) {
  const std::size_t nb = lib.NBLACK;
  if (lib.w.size() != nb) lib.w.assign(nb, 0.0);
  if (lib.next.size() != nb) lib.next.assign(nb, 0);
  if (lib.lev.size() != nb) lib.lev.assign(nb, kNoLevel);
  if (lib.mark.size() != nb) lib.mark.assign(nb, 0);
}

// Factor entries a row is given room for before any grows.
constexpr std::size_t kReservedFillPerRow = 64;

bool bad_pivot(double u) { return u == 0.0 || !std::isfinite(u); }

// The entry levels of a structure builder of level of fill `level`.
bool narrow_levels(int level) { return level <= kXmdNarrowLevelMax; }

// An empty factor structure of NBLACK rows for level of fill `level`.  The
// entry arrays are reserved for a generous fill at once: memory is taken
// only where entries are written, while arrays grown by doubling would copy
// themselves, and a copy of the three of them at once would set the run's
// peak memory.
void start_structure(XmdLibrary& lib, int level) {
  size_work(lib);
  lib.JAF.clear();
  lib.AF.clear();
  lib.levf.clear();
  lib.wide_levf.clear();
  const std::size_t nb = static_cast<std::size_t>(lib.NBLACK);
  const std::size_t room = nb * std::min<std::size_t>(nb, kReservedFillPerRow);
  lib.JAF.reserve(room);
  lib.AF.reserve(room);
  if (narrow_levels(level)) lib.levf.reserve(room);
  else lib.wide_levf.reserve(room);
  lib.NJAF = 0;
  lib.IAF.assign(static_cast<std::size_t>(lib.NBLACK) + 1, 0);
  lib.IDIAGF.assign(lib.NBLACK, -1);
}

// Row k of a structure builder, its gathered columns linked from f:
// eliminated by level with every row i < k of the list (entries brought
// in on the way included), then stored.  merge(i) runs before row i is
// merged (the drop-tolerance factor takes its multiplier there); fill(j, s)
// decides whether a new entry j, reached through factor entry s, enters;
// update(j, s) follows every step kept; stored(j) every column stored.
// False when the row holds no diagonal.
// Levels holds the level of every entry stored so far (an entry's level
// is at most the larger of `level` and 1, so it fits the narrow type when
// narrow_levels(level)).
template <class Merge, class Fill, class Update, class Stored, class Levels>
bool build_row(XmdLibrary& lib, int k, int f, int level, Merge merge, Fill fill, Update update, Stored stored,
               Levels& levf) {
  using Level = typename Levels::value_type;
  int* next = lib.next.data();
  int* lev = lib.lev.data();
  for (int i = f; i < k; i = next[i]) {
    merge(i);
    int cur = i;
    for (int s = lib.IDIAGF[i] + 1; s < lib.IAF[i + 1]; ++s) {
      const int j = lib.JAF[s];
      const int L = std::min(static_cast<int>(levf[s]) + lev[i] + 1, lev[j]);
      if (L > level) continue;
      while (next[cur] < j) cur = next[cur];
      if (next[cur] != j) {
        if (!fill(j, s)) continue;
        next[j] = next[cur];
        next[cur] = j;
      }
      lev[j] = L;
      update(j, s);
      cur = j;
    }
  }
  for (int j = f; j != lib.NBLACK; j = next[j]) {
    if (j == k) lib.IDIAGF[k] = static_cast<int>(lib.JAF.size());
    lib.JAF.push_back(j);
    levf.push_back(static_cast<Level>(lev[j]));
    lev[j] = kNoLevel;
    stored(j);
  }
  lib.IAF[k + 1] = static_cast<int>(lib.JAF.size());
  return lib.IDIAGF[k] >= 0;
}

// Runs body(levf) with the level array the level of fill takes.
template <class Body>
auto with_levels(XmdLibrary& lib, int level, Body body) {
  return narrow_levels(level) ? body(lib.levf) : body(lib.wide_levf);
}

// The levels are needed only while a structure is built.
void drop_levels(XmdLibrary& lib) {
  std::vector<std::uint8_t>().swap(lib.levf);
  std::vector<int>().swap(lib.wide_levf);
}

}  // namespace

int xmd_symbolic(std::span<const int> ROWPTR, std::span<const int> COLIDX, int level, XmdLibrary& lib,
                 std::string& log) {
  start_structure(lib, level);
  auto nothing = [](auto...) {};
  const bool built = with_levels(lib, level, [&](auto& levf) {
    for (int k = 0; k < lib.NBLACK; ++k) {
      const int f = link_row(lib, xmd_detail::gather_columns(ROWPTR, COLIDX, lib, k));
      if (!build_row(lib, k, f, level, nothing, [](int, int) { return true; }, nothing, nothing, levf)) {
        xmd_detail::line(log, "  error in xmdsfacl");
        xmd_detail::line_int(log, "    no diagonal in L\\U:  row number", k + 1);
        xmd_detail::error_flag(log, "xmdprecl (xmdsfacl)", kXmdStructure);
        return false;
      }
    }
    return true;
  });
  drop_levels(lib);
  if (!built) {
    lib.NJAF = 0;
    return kXmdStructure;
  }
  lib.NJAF = static_cast<int>(lib.JAF.size());
  lib.AF.assign(lib.NJAF, 0.0);
  return kXmdOk;
}

XmdFactorStatus xmd_numeric(const CsrView& a, std::span<double> b, XmdLibrary& lib) {
  XmdFactorStatus st;
  size_work(lib);
  if (const int r = xmd_detail::zero_red_diagonal(a, lib); r >= 0) return {XmdFailure::zero_red_diagonal, r};
  lib.AF.resize(lib.NJAF);
  double* w = lib.w.data();
  int* mark = lib.mark.data();
  const int* jaf = lib.JAF.data();
  double* af = lib.AF.data();
  for (int k = 0; k < lib.NBLACK; ++k) {
    xmd_detail::gather_values(a, b, lib, k);
    const int p0 = lib.IAF[k], pd = lib.IDIAGF[k], p1 = lib.IAF[k + 1];
    for (int p = p0; p < p1; ++p) mark[jaf[p]] = 1;
    for (int p = p0; p < pd; ++p) {
      const int j = jaf[p];
      const double l = w[j] / af[lib.IDIAGF[j]];
      w[j] = l;
      for (int q = lib.IDIAGF[j] + 1; q < lib.IAF[j + 1]; ++q)
        if (mark[jaf[q]]) w[jaf[q]] -= af[q] * l;
    }
    for (int p = p0; p < p1; ++p) {
      af[p] = w[jaf[p]];
      w[jaf[p]] = 0.0;
      mark[jaf[p]] = 0;
    }
    if (bad_pivot(af[pd]) && !st.failed()) st = {XmdFailure::zero_pivot, lib.LORDER[k]};
    if (st.failed()) return st;
  }
  return st;
}

XmdFactorStatus xmd_droptol(const CsrView& a, std::span<double> b, double epsrn, int level, XmdLibrary& lib) {
  size_work(lib);
  if (const int r = xmd_detail::zero_red_diagonal(a, lib); r >= 0) return {XmdFailure::zero_red_diagonal, r};
  start_structure(lib, level);
  double* w = lib.w.data();
  const auto& ia = a.ROWPTR;
  const auto& v = a.MATVAL;
  const XmdFactorStatus st = with_levels(lib, level, [&](auto& levf) -> XmdFactorStatus {
    for (int k = 0; k < lib.NBLACK; ++k) {
      const int f = link_row(lib, xmd_detail::gather_columns(a.ROWPTR, a.COLIDX, lib, k));
      xmd_detail::gather_values(a, b, lib, k);
      const double dk = std::abs(v[ia[lib.LORDER[k]]]);
      double l = 0;
      // new fill only when the product passes the drop test scaled by the
      // geometric mean of the two equations' own diagonals
      const bool ok = build_row(
          lib, k, f, level, [&](int i) { l = w[i] /= lib.AF[lib.IDIAGF[i]]; },
          [&](int j, int s) { return std::abs(lib.AF[s] * l) > epsrn * std::sqrt(dk * std::abs(v[ia[lib.LORDER[j]]])); },
          [&](int j, int s) { w[j] -= lib.AF[s] * l; },
          [&](int j) {
            lib.AF.push_back(w[j]);
            w[j] = 0.0;
          },
          levf);
      if (!ok || bad_pivot(lib.AF[lib.IDIAGF[k]])) return {XmdFailure::zero_pivot, lib.LORDER[k]};
    }
    return {};
  });
  drop_levels(lib);
  if (st.failed()) return st;
  lib.NJAF = static_cast<int>(lib.JAF.size());
  return {};
}

}  // namespace pel
