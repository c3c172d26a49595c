// XMD set-up on the structure alone: the row layout, the orderings
// (reverse Cuthill-McKee, minimum degree), the red-black colouring with the
// regrouping of each row, and the structure check.
#include <algorithm>
#include <cassert>
#include <utility>
#include <vector>

#include "solvers/xmd_internal.h"

namespace pel {

using xmd_detail::error_flag;
using xmd_detail::line;
using xmd_detail::line_int;

// ---- row layout --------------------------------------------------------------

namespace {

// Positions p0 .. p1-1 of a row rewritten from `entries` (column, value),
// the values only when the caller gave them.
void put_row(std::span<int> COLIDX, std::span<double> MATVAL, int p0,
             const std::vector<std::pair<int, double>>& entries) {
  int p = p0;
  for (const auto& [c, v] : entries) {
    COLIDX[p] = c;
    if (!MATVAL.empty()) MATVAL[p] = v;
    ++p;
  }
}

}  // namespace

// Each row is copied into a scratch vector, reordered and written back over the same positions, so
// ROWPTR stays as it is. A failure on row i returns at once, with the rows before i already
// rewritten and the later ones untouched.
int xmd_rowrg(std::span<const int> ROWPTR, std::span<int> COLIDX, int n, std::string& log, std::span<double> MATVAL) {
  std::vector<std::pair<int, double>> row;
  for (int i = 0; i < n; ++i) {
    const int p0 = ROWPTR[i], p1 = ROWPTR[i + 1];
    row.clear();
    bool found = false;
    for (int p = p0; p < p1; ++p) {
      if (COLIDX[p] < 0 || COLIDX[p] >= n) {
        line(log, " error in data structure!!");
        line(log, " on the row of " + std::to_string(i + 1));
        line(log, " column " + std::to_string(COLIDX[p] + 1) + " lies outside the system");
        error_flag(log, "xmdprpc (xmdrowrg)", kXmdStructure);
        return kXmdStructure;
      }
      row.emplace_back(COLIDX[p], MATVAL.empty() ? 0.0 : MATVAL[p]);
      // The diagonal is swapped to the front as soon as it is met, and the sort below leaves that
      // slot alone. Row 2 holding columns 4, 2, 0 gathers as 4, then 2 4, then 2 4 0, and is
      // written back as 2 0 4.
      if (COLIDX[p] == i) {
        std::swap(row.back(), row.front());
        found = true;
      }
    }
    if (!found) {
      line(log, " error in data structure!!");
      line(log, " on the row of " + std::to_string(i + 1));
      line(log, " the diagonal of this row is missing");
      error_flag(log, "xmdprpc (xmdrowrg)", kXmdStructure);
      return kXmdStructure;
    }
    std::sort(row.begin() + 1, row.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    put_row(COLIDX, MATVAL, p0, row);
  }
  return kXmdOk;
}

// ---- reverse Cuthill-McKee ---------------------------------------------------

namespace {

// State shared by the steps of the ordering. levels() and root() leave the marks as they found
// them, while number() clears the marks of what it numbers; that difference lets xmd_rcm skip
// finished components.
struct Rcm {
  std::span<const int> ia, ja;
  std::vector<int> mark;  // 1 while an equation is still to be numbered
  std::vector<int> ls, xls, deg;
  int nlvl = 0, size = 0;

  // Sums the marks, so neighbours already numbered do not count. A stored diagonal adds one to
  // each marked equation alike, which leaves comparisons between degrees unchanged.
  int degree(int e) const {
    int d = 0;
    for (int p = ia[e]; p < ia[e + 1]; ++p) d += mark[ja[p]];
    return d;
  }
  // Rooted level structure from r into ls / xls; every equation it holds
  // is marked again at the end.
  void levels(int r) {
    // Level k occupies ls[xls[k]] .. ls[xls[k+1]-1]. For the chain 0-1-2 rooted at 1, ls becomes
    // 1, 0, 2 and xls becomes 0, 1, 3, with nlvl = 2.
    ls[0] = r;
    mark[r] = 0;
    size = 1;
    nlvl = 0;
    int begin = 0;
    while (begin < size) {
      xls[nlvl++] = begin;
      // The end of the level is fixed before the scan, because the equations appended meanwhile
      // belong to the next level.
      const int end = size;
      for (int q = begin; q < end; ++q) {
        const int e = ls[q];
        for (int p = ia[e]; p < ia[e + 1]; ++p)
          if (mark[ja[p]]) {
            // Unmarking at the moment of queueing, not of visiting, keeps an equation reachable
            // from two parents from entering ls twice.
            mark[ja[p]] = 0;
            ls[size++] = ja[p];
          }
      }
      begin = end;
    }
    xls[nlvl] = size;
    for (int q = 0; q < size; ++q) mark[ls[q]] = 1;
  }
  // A pseudo-peripheral root of the component of s.
  int root(int s) {
    int r = s;
    levels(r);
    // One level means an isolated equation, and as many levels as equations means a chain seen
    // from its end; neither can be made deeper.
    if (nlvl == 1 || nlvl == size) return r;
    while (true) {
      int best = -1, bestdeg = 0;
      // The candidate is the equation of least degree in the deepest level; a tie keeps the first
      // one met.
      for (int q = xls[nlvl - 1]; q < xls[nlvl]; ++q) {
        const int d = degree(ls[q]);
        if (best < 0 || d < bestdeg) best = ls[q], bestdeg = d;
      }
      const int current = nlvl;
      r = best;
      levels(r);
      // The search goes on only while the structure gets strictly deeper. The depth is bounded by
      // the component size, so the loop must end.
      if (nlvl <= current) return r;
      if (nlvl >= size) return r;
    }
  }
  // Numbers the component of r into out (reverse Cuthill-McKee); returns
  // its size.
  int number(int r, int* out) {
    // degrees of the component, before any of it is unmarked
    levels(r);
    for (int q = 0; q < size; ++q) deg[ls[q]] = degree(ls[q]);
    mark[r] = 0;
    out[0] = r;
    int count = 1;
    // out serves as its own breadth-first queue: count grows while q walks through it, and the
    // loop ends when no numbered equation has unmarked neighbours left.
    for (int q = 0; q < count; ++q) {
      const int e = out[q];
      const int first = count;
      for (int p = ia[e]; p < ia[e + 1]; ++p)
        if (mark[ja[p]]) {
          mark[ja[p]] = 0;
          out[count++] = ja[p];
        }
      // stable insertion sort of the group by degree
      for (int a = first + 1; a < count; ++a) {
        const int v = out[a];
        int b = a;
        // The strict comparison leaves equal degrees in the order in which the row lists them.
        while (b > first && deg[out[b - 1]] > deg[v]) {
          out[b] = out[b - 1];
          --b;
        }
        out[b] = v;
      }
    }
    // The reversal covers this component alone, so components stay in the order in which they were
    // found.
    std::reverse(out, out + count);
    return count;
  }
};

}  // namespace

// On return IPERM[k] is the equation placed at position k. The walk presumes a symmetric
// structure, so that the component of the chosen root also holds the equation the search started
// from.
void xmd_rcm(std::span<const int> ROWPTR, std::span<const int> COLIDX, int n, std::vector<int>& IPERM) {
  IPERM.assign(n, 0);
  Rcm r;
  r.ia = ROWPTR, r.ja = COLIDX;
  r.mark.assign(n, 1);
  r.ls.assign(n, 0);
  r.xls.assign(static_cast<std::size_t>(n) + 1, 0);
  r.deg.assign(n, 0);
  int p = 0;
  for (int i = 0; i < n && p < n; ++i) {
    if (!r.mark[i]) continue;
    const int root = r.root(i);
    p += r.number(root, IPERM.data() + p);
  }
}

// ---- minimum degree ----------------------------------------------------------
//
// Quotient-graph minimum degree.  Arrays are 1-based as the lists are: v and
// l hold list cells n+1 .. max (entries 1..n of l are the list heads), head
// the degree lists (index = degree + 1), last and next the degree-list
// links of an equation (for an element, last holds its equation count;
// once eliminated, next holds minus the elimination number).

namespace {

// The sign of next tells the two kinds apart: not negative for an equation still to be eliminated,
// negative for an element. During one elimination step last[vi] also classifies an equation: -ek
// needs a full degree count, a positive value names the one other element it touches, and 0 keeps
// it out of the degree lists because another equation stands for it.
struct MinDeg {
  int n = 0, max = 0;
  std::vector<int> v, l, head, last, next, mark;

  // Element ek from the uneliminated neighbours of the pivot; tail is the
  // last cell of its list.
  int form_element(int vk) {
    const int tag = mark[vk];
    int tail = vk;
    int ls = l[vk];
    while (ls != 0) {
      const int s = ls;
      ls = l[s];
      const int vs = v[s];
      if (next[vs] >= 0) {
        mark[vs] = tag;
        // Cells are relinked from the old lists into the new one, never copied, so forming an
        // element takes no storage beyond what the set-up filled.
        l[tail] = s;
        tail = s;
      } else {
        // An eliminated neighbour stands for its own equations, which are merged in here. The
        // pivot is among them but already carries the tag, so it is passed over.
        int lb = l[vs];
        const int blpmax = last[vs];
        for (int blp = 1; blp <= blpmax; ++blp) {
          const int b = lb;
          lb = l[b];
          const int vb = v[b];
          if (mark[vb] >= tag) continue;
          mark[vb] = tag;
          l[tail] = b;
          tail = b;
        }
        // The tag marks the old element as absorbed; purge() drops it from the equation lists on
        // seeing it.
        mark[vs] = tag;
      }
    }
    l[tail] = 0;
    return tail;
  }

  // Purge of the element's equations, mass elimination, classification.
  void purge(int& k, int ek, int tail) {
    const int tag = mark[ek];
    int li = ek;
    const int ilpmax = last[ek];
    for (int ilp = 1; ilp <= ilpmax; ++ilp) {
      int i = li;
      li = l[i];
      const int vi = v[li];
      // Leave the degree list first, since the degree is about to change. A negative last means vi
      // heads list -last[vi]; zero means it is in no list.
      if (last[vi] != 0) {
        if (last[vi] < 0) head[-last[vi]] = next[vi];
        else next[last[vi]] = next[vi];
        if (next[vi] > 0) last[next[vi]] = last[vi];
      }
      int free = 0;
      int ls = vi;
      while (true) {
        const int s = ls;
        ls = l[s];
        if (ls == 0) break;
        if (mark[v[ls]] >= tag) {
          // Entries now covered by the new element are unlinked, and one of the released cells is
          // kept to hold the link to ek further down.
          free = ls;
          l[s] = l[ls];
          ls = s;
        }
      }
      const int lvi = l[vi];
      // Nothing is left outside the element, so vi can be eliminated right after the pivot without
      // further fill. Stepping li back to i keeps the walk intact after the removal.
      if (lvi == 0) {
        l[i] = l[li];
        li = i;
        ++k;
        next[vi] = -k;
        --last[ek];
        continue;
      }
      const int evi = v[lvi];
      // Apart from ek, vi touches a single element evi. The first such equation becomes the
      // representative for evi, and later ones are indistinguishable from it. From here mark[evi]
      // holds minus the number of equations shared with ek.
      if (l[lvi] == 0 && next[evi] < 0) {
        if (mark[evi] >= 0) {
          last[vi] = evi;
          mark[evi] = -1;
          // Representatives move to the end so that update() reaches them after the shared counts
          // are complete. The link from tail must be set before l[i]: when li is itself the tail,
          // the reverse order would cut it off the list.
          l[tail] = li;
          tail = li;
          l[i] = l[li];
          li = i;
        } else {
          last[vi] = 0;
          --mark[evi];
        }
      } else {
        last[vi] = -ek;
      }
      assert(free > 0);
      // ek becomes the first entry of vi's list, which update() relies on when it starts its count
      // at the second.
      v[free] = ek;
      l[free] = l[vi];
      l[vi] = free;
    }
    l[tail] = 0;
  }

  // New degrees of the element's equations.
  void update(int ek, int& dmin) {
    // The tags used here stay above those of earlier steps and do not exceed mark[ek]. With
    // mark[ek] = 10 and four equations they run from 7 to 10, so the members of ek, marked 10, are
    // never counted again on top of last[ek].
    int tag = mark[ek] - last[ek];
    int i = ek;
    const int ilpmax = last[ek];
    for (int ilp = 1; ilp <= ilpmax; ++ilp) {
      i = l[i];
      const int vi = v[i];
      int dvi = 0;
      if (last[vi] == 0) continue;
      if (last[vi] < 0) {
        ++tag;
        dvi = last[ek];
        bool outmatched = false;
        int s = l[vi];
        while ((s = l[s]) != 0) {
          const int vs = v[s];
          if (next[vs] >= 0) {
            mark[vs] = tag;
            ++dvi;
          } else if (mark[vs] < 0) {
            // vi touches an element that has a representative, and more besides, so its degree
            // cannot be the smaller one. It is left out of the lists, but each such element it
            // touches still records it as shared.
            last[vi] = 0;
            --mark[vs];
            while ((s = l[s]) != 0)
              if (mark[v[s]] < 0) --mark[v[s]];
            outmatched = true;
            break;
          } else {
            int b = vs;
            const int blpmax = last[vs];
            for (int blp = 1; blp <= blpmax; ++blp) {
              b = l[b];
              const int vb = v[b];
              if (mark[vb] >= tag) continue;
              mark[vb] = tag;
              ++dvi;
            }
          }
        }
        if (outmatched) continue;
      } else {
        const int evi = last[vi];
        // Size of the union of both elements: with 5 equations in ek, 4 in evi and 2 shared,
        // mark[evi] is -2 and the index is 7. It includes vi itself, hence degree + 1. The mark is
        // then cleared for later tag comparisons.
        dvi = last[ek] + last[evi] + mark[evi];
        mark[evi] = 0;
      }
      // a degree list index never beyond n
      dvi = std::clamp(dvi, 1, n);
      next[vi] = head[dvi];
      head[dvi] = vi;
      last[vi] = -dvi;
      if (next[vi] > 0) last[next[vi]] = vi;
      dmin = std::min(dmin, dvi);
    }
  }
};

}  // namespace

// Returns 0, or a flag above 9n when the cells do not suffice. The room comes to n + 2 nja: n = 3
// with 7 stored entries gives maxl = (37 - 3) / 2 = 17.
int xmd_mindeg(std::span<const int> ROWPTR, std::span<const int> COLIDX, int n, std::vector<int>& IPERM) {
  IPERM.assign(n, 0);
  if (n <= 0) return 0;
  const long nja = ROWPTR[n];
  const long size = 3L * n + 4L * nja;
  const long maxl = (size - n) / 2;
  if (maxl < n) return 10 * n + 1;
  MinDeg m;
  m.n = n;
  m.max = static_cast<int>(maxl);
  m.v.assign(maxl + 1, 0);
  m.l.assign(maxl + 1, 0);
  m.head.assign(static_cast<std::size_t>(n) + 1, 0);
  m.last.assign(static_cast<std::size_t>(n) + 1, 0);
  m.next.assign(static_cast<std::size_t>(n) + 1, 0);
  m.mark.assign(static_cast<std::size_t>(n) + 1, 0);
  auto& v = m.v;
  auto& l = m.l;
  auto& head = m.head;
  auto& last = m.last;
  auto& next = m.next;
  auto& mark = m.mark;
  for (int i = 1; i <= n; ++i) mark[i] = 1, l[i] = 0, head[i] = 0;
  int c = n + 1;
  for (int i = 1; i <= n; ++i) {
    for (int p = ROWPTR[i - 1]; p < ROWPTR[i]; ++p) {
      const int j = COLIDX[p] + 1;
      if (j == i) continue;
      // Row j came earlier and may have entered this pair already. Each new pair goes into both
      // lists, so an entry stored on one side only is made symmetric. During set-up mark[i] is the
      // neighbour count plus one.
      if (j < i) {
        bool present = false;
        int lvk = i;
        for (int q = 1; q <= mark[i] - 1; ++q) {
          lvk = l[lvk];
          if (v[lvk] == j) {
            present = true;
            break;
          }
        }
        if (present) continue;
      }
      if (c >= m.max) return 9 * n + i;
      ++mark[i];
      v[c] = j, l[c] = l[i], l[i] = c;
      ++mark[j];
      v[c + 1] = i, l[c + 1] = l[j], l[j] = c + 1;
      c += 2;
    }
  }
  // The counts become degree-list indices, and mark is zeroed for its second use as a tag.
  for (int i = 1; i <= n; ++i) {
    const int d = mark[i];
    next[i] = head[d];
    head[d] = i;
    last[i] = -d;
    if (next[i] > 0) last[next[i]] = i;
    mark[i] = 0;
  }
  int k = 0, dmin = 1, tag = 0;
  while (k < n) {
    while (head[dmin] <= 0) ++dmin;
    const int p = head[dmin];
    head[dmin] = next[p];
    if (next[p] > 0) last[next[p]] = -dmin;
    ++k;
    next[p] = -k;
    last[p] = dmin - 1;
    // Advancing the tag by the size of the new element reserves the range of tags that update()
    // will use.
    tag += last[p];
    mark[p] = tag;
    const int tail = m.form_element(p);
    m.purge(k, p, tail);
    m.update(p, dmin);
  }
  for (int i = 1; i <= n; ++i) {
    // Each equation now has a negative next, set either as a pivot or in purge(); its negation is
    // the 1-based elimination position.
    next[i] = -next[i];
    IPERM[next[i] - 1] = i - 1;
  }
  return 0;
}

int xmd_ordering(std::span<const int> ROWPTR, std::span<const int> COLIDX, int n, int norder, std::vector<int>& IPERM,
                 std::string& log) {
  int ierr = kXmdOk;
  if (norder == kXmdRcm) {
    xmd_rcm(ROWPTR, COLIDX, n, IPERM);
  } else if (norder == kXmdMinDegree) {
    const int flag = xmd_mindeg(ROWPTR, COLIDX, n, IPERM);
    if (flag != 0) {
      line(log, "  error in min. degree ordering");
      line_int(log, "    error flag", flag);
      ierr = kXmdStructure;
    }
  } else {
    // An unrecognised norder falls through to the natural order without an error.
    IPERM.resize(n);
    for (int k = 0; k < n; ++k) IPERM[k] = k;
  }
  if (ierr != kXmdOk) error_flag(log, "xmdprpc (xmdordng)", ierr);
  return ierr;
}

// ---- preprocessing -------------------------------------------------------------

int xmd_preprocess(std::span<const int> ROWPTR, std::span<int> COLIDX, int n, int norder, bool redsys,
                   XmdLibrary& lib, std::string& log, std::span<double> MATVAL) {
  lib = XmdLibrary{};
  lib.n = n;
  lib.INVORD.assign(n, 0);
  lib.LORDER.assign(n, 0);
  lib.IBLACKEND.assign(n, 0);
  // The layout must come first: the colouring and the regrouping below skip the first entry of a
  // row as its diagonal.
  int ierr = xmd_rowrg(ROWPTR, COLIDX, n, log, MATVAL);
  if (ierr != kXmdOk) return ierr;
  ierr = xmd_ordering(ROWPTR, COLIDX, n, norder, lib.IPERM, log);
  if (ierr != kXmdOk) return ierr;
  // Colouring in the order of the ordering.
  int nblack = 0, nred = 0;
  if (redsys) {
    std::vector<int> colour(n, 0);  // 1 red, -1 black
    // Greedy colouring: an equation turns red unless a red one touches it. For a chain of four in
    // natural order, 0 and 2 become red, 1 and 3 black, giving LORDER = 1, 3, 2, 0.
    for (int m = 0; m < n; ++m) {
      const int e = lib.IPERM[m];
      bool black = colour[e] == -1;
      // Red neighbours are looked for in the row itself too, since a one-sided entry would not
      // have painted this equation black.
      if (!black)
        for (int p = ROWPTR[e]; p < ROWPTR[e + 1]; ++p)
          if (colour[COLIDX[p]] == 1) {
            black = true;
            break;
          }
      if (black) {
        lib.INVORD[e] = nblack;
        lib.LORDER[nblack++] = e;
        continue;
      }
      colour[e] = 1;
      for (int p = ROWPTR[e] + 1; p < ROWPTR[e + 1]; ++p) colour[COLIDX[p]] = -1;
      ++nred;
      // Red numbers start at -1 so that the sign alone tells the colours apart. Reds fill LORDER
      // from the back, so red e sits at n + INVORD[e].
      lib.INVORD[e] = -nred;
      lib.LORDER[n - nred] = e;
    }
  } else {
    for (int m = 0; m < n; ++m) {
      lib.LORDER[m] = lib.IPERM[m];
      lib.INVORD[lib.IPERM[m]] = m;
    }
    nblack = n;
  }
  lib.NBLACK = nblack;
  if (nblack + nred != n) {
    line(log, "  error in subroutine xmdRedBlack");
    line(log, "   sum of n_black and n_red <> n");
    ierr = kXmdStructure;
  } else {
    // Each row: diagonal, black columns ascending, red columns ascending.
    // The groups take what a row holds (no fixed share of n).
    // The rows are ascending after the layout: a stable split keeps both
    // groups so.
    std::vector<std::pair<int, double>> row;
    for (int j = 0; j < n; ++j) {
      row.clear();
      const int p0 = ROWPTR[j], p1 = ROWPTR[j + 1];
      for (int p = p0 + 1; p < p1; ++p) row.emplace_back(COLIDX[p], MATVAL.empty() ? 0.0 : MATVAL[p]);
      const auto mid = std::stable_partition(row.begin(), row.end(),
                                             [&](const auto& e) { return lib.INVORD[e.first] >= 0; });
      put_row(COLIDX, MATVAL, p0 + 1, row);
      // Position of the last black column, or of the diagonal when there is none. With p0 = 10,
      // two blacks and one red, it is 12 and the red starts at 13.
      lib.IBLACKEND[j] = p0 + static_cast<int>(mid - row.begin());
    }
  }
  lib.IAF.assign(static_cast<std::size_t>(nblack) + 1, 0);
  lib.IDIAGF.assign(nblack, 0);
  // Room for the columns the largest row of the factorised system gathers.
  std::size_t most = 0;
  for (int k = 0; k < nblack && ierr == kXmdOk; ++k) {
    const int e = lib.LORDER[k];
    // An upper bound: the diagonal and blacks of the row, plus the off-diagonal entries of each
    // red neighbour that elimination brings in, repeats counted. Two blacks and one red with a
    // four-entry row give 3 + 3 = 6.
    std::size_t g = static_cast<std::size_t>(lib.IBLACKEND[e] - ROWPTR[e]) + 1;
    for (int p = lib.IBLACKEND[e] + 1; p < ROWPTR[e + 1]; ++p) g += ROWPTR[COLIDX[p] + 1] - ROWPTR[COLIDX[p]] - 1;
    most = std::max(most, g);
  }
  lib.gather.assign(most, 0);
  return ierr;
}

// ---- structure check -----------------------------------------------------------

int xmd_check(std::span<const int> ROWPTR, std::span<const int> COLIDX, int n, const XmdLibrary& lib,
              std::string& log) {
  auto num = [&](const char* text, long v) { line_int(log, text, v, 5); };
  // A misplaced diagonal ends the check at once, because the later passes take the first entry for
  // granted. An empty row is reported as column 0.
  for (int i = 0; i < n; ++i) {
    if (ROWPTR[i] < ROWPTR[i + 1] && COLIDX[ROWPTR[i]] == i) continue;
    line(log, "error in xmdcheck");
    line(log, "  diagonal entry is not placed at the first column");
    num("  row number:", i + 1);
    num("  column number in the first entry:", ROWPTR[i] < ROWPTR[i + 1] ? COLIDX[ROWPTR[i]] + 1 : 0);
    return kXmdDiagonal;
  }
  int ierr = kXmdOk;
  for (int i = 0; i < n; ++i)
    for (int p = ROWPTR[i]; p < ROWPTR[i + 1]; ++p) {
      const int c = COLIDX[p];
      bool found = false;
      for (int q = ROWPTR[c]; q < ROWPTR[c + 1] && !found; ++q) found = COLIDX[q] == i;
      if (found) continue;
      line(log, "warning in xmdcheck");
      line(log, "  ia,ja data structure shows non-symmetric structure");
      num("  row number:", i + 1);
      num("  column number which does not have symmetric part:", c + 1);
      // Asymmetry is recorded and the scan continues, so each unmatched entry is logged; a
      // red-black error found below replaces this code.
      ierr = kXmdNonSymmetric;
    }
  for (int k = 0; k < lib.NBLACK; ++k) {
    const int e = lib.LORDER[k];
    for (int p = ROWPTR[e] + 1; p < ROWPTR[e + 1]; ++p) {
      const int r = COLIDX[p];
      // Only reds reached from a black row are examined. xmd_redmv computes each red unknown in
      // one pass from its row, which gives the reduced operator only if no other red appears
      // there.
      if (lib.INVORD[r] >= 0) continue;
      for (int t = ROWPTR[r] + 1; t < ROWPTR[r + 1]; ++t) {
        const int c = COLIDX[t];
        if (lib.INVORD[c] >= 0) continue;
        line(log, "error in xmdcheck");
        line(log, "  error in red-black ordering");
        line(log, "  red node should have black node connections only");
        num("  row number:", r + 1);
        num("  column number:", c + 1);
        num("  column number attribute:", lib.INVORD[c]);
        return kXmdStructure;
      }
    }
  }
  return ierr;
}

}  // namespace pel
