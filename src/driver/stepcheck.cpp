// Heads and budget of a solved step that are not finite stop the run.
//
// A solver compares head changes with its criterion; a NaN compares false
// with everything, so a step whose heads became NaN could pass as converged
// and the run end "normally" with NaN in every output.  This check is the
// net under every solver and package: it runs after the outer iterations
// (before any output of the step is written) and after the budget routines
// (before the budget table is printed).
//
// A solver's closure criteria say that the equations of the last outer
// iteration hold; they cannot say that those equations fix the heads.  A
// group of cells with neither a specified head nor a diagonal term has a
// singular matrix: on a right-hand side that does not balance, the
// iterations run the heads away, and once a package has switched its terms
// off at the runaway heads (a multi-node well whose nodes fell "dry") the
// last iteration meets every criterion exactly at any level.  Such a step
// is not converged, and the run stops after it: its budget, empty at the
// runaway heads, balances and cannot tell it from a step that may go on.
#include "driver/stepcheck.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "basic/budget.h"

#include "util/fformat.h"
#include "util/stop.h"
#include "util/threads.h"
#include "util/units.h"
#include "util/words.h"

namespace pel {

namespace {

// The cell of storage index n (column fastest, then row, then layer).
CellPlace place_of_cell(std::size_t n, const Shape& shape) {
  const Shape::Place p = shape.place(n);
  return {p.k, p.i, p.j};
}

// The first cell whose head h fails !(|h| <= limit): NaN, an infinity, or a
// finite value beyond the limit.
std::optional<CellPlace> first_head_beyond(std::span<const double> hnew, const Shape& shape, double limit) {
  const auto cells = static_cast<std::ptrdiff_t>(hnew.size());
  const std::ptrdiff_t n =
      parallel_until(cells, cells, [&](std::ptrdiff_t c) { return std::abs(hnew[std::size_t(c)]) <= limit; });
  if (n < cells) return place_of_cell(std::size_t(n), shape);
  return std::nullopt;
}

}  // namespace

std::optional<CellPlace> first_non_finite_head(std::span<const double> hnew, const Shape& shape) {
  return first_head_beyond(hnew, shape, std::numeric_limits<double>::max());
}

std::optional<CellPlace> first_head_beyond_single(std::span<const double> hnew, const Shape& shape) {
  return first_head_beyond(hnew, shape, static_cast<double>(std::numeric_limits<float>::max()));
}

std::string non_finite_budget_value(const BasicData& b) {
  static constexpr const char* kColumn[5] = {"", "CUMULATIVE VOLUME IN", "CUMULATIVE VOLUME OUT", "RATE IN",
                                             "RATE OUT"};
  const int m = std::min(b.NBUDTERM - 1, kMaxBudgetTerms);
  float total[5] = {0, 0, 0, 0, 0};  // summed as the budget table sums them
  for (int l = 1; l <= m; ++l) {
    for (int c = 1; c <= 4; ++c) {
      const float v = b.BUDVALUE(c, l);
      if (!std::isfinite(v))
        return std::string(kColumn[c]) + " OF \"" + std::string(trim(b.BUDNAME(l))) + "\" IS " + value_text(v);
      total[c] += v;
    }
  }
  for (int c = 1; c <= 4; ++c)
    if (!std::isfinite(total[c])) return "TOTAL " + std::string(kColumn[c]) + " IS " + value_text(total[c]);
  return {};
}

namespace {

// Calls f(neighbour, conductance) for each face of cell n inside the grid.
template <typename F>
void for_each_face(const CellView& m, std::size_t n, F&& f) {
  const std::size_t ncol = static_cast<std::size_t>(m.shape.ncol);
  const std::size_t plane = ncol * static_cast<std::size_t>(m.shape.nrow);
  const std::size_t j = n % ncol;
  const std::size_t i = (n % plane) / ncol;
  if (j + 1 < ncol) f(n + 1, m.condrow[n]);
  if (j > 0) f(n - 1, m.condrow[n - 1]);
  if (i + 1 < static_cast<std::size_t>(m.shape.nrow)) f(n + ncol, m.condcol[n]);
  if (i > 0) f(n - ncol, m.condcol[n - ncol]);
  if (n + plane < m.ibound.size()) f(n + plane, m.condlay[n]);
  if (n >= plane) f(n - plane, m.condlay[n - plane]);
}

// Visits, from the cells on `work.queue`, every active cell joined to one
// of them by a face of positive conductance; each is marked `tag` when it
// is queued.
template <typename Visit>
void spread(const CellView& m, GroupWork& work, unsigned char tag, Visit&& visit) {
  for (std::size_t q = 0; q < work.queue.size(); ++q) {
    const std::size_t n = work.queue[q];
    visit(n);
    for_each_face(m, n, [&](std::size_t to, float c) {
      if (c > 0.0f && m.ibound[to] > 0 && work.mark[to] == 0) {
        work.mark[to] = tag;
        work.queue.push_back(static_cast<std::uint32_t>(to));
      }
    });
  }
}

}  // namespace

std::optional<UndeterminedGroup> first_undetermined_group(const CellView& m, GroupWork& work) {
  const std::size_t ncells = m.ibound.size();
  if (work.mark.size() != ncells) work.mark.assign(ncells, 0);
  work.queue.clear();
  work.queue.reserve(ncells);
  // A cell is held when it has a diagonal term or a face of positive
  // conductance to a specified-head cell.
  auto held_by_a_neighbour = [&](std::size_t n) {
    bool held = false;
    for_each_face(m, n, [&](std::size_t to, float c) { held = held || (c > 0.0f && m.ibound[to] < 0); });
    return held;
  };
  // Each cell marked held or not on its own, over the threads; when every
  // active cell is held (storage everywhere) there is nothing to search.
  bool loose[kMaxThreads];
  int shares = 1;
  ThreadPool::get().run_shared(static_cast<std::ptrdiff_t>(ncells), [&](int t, int nt) {
    if (t == 0) shares = nt;
    std::ptrdiff_t n0, n1;
    share(static_cast<std::ptrdiff_t>(ncells), t, nt, n0, n1);
    bool any = false;
    for (std::size_t n = std::size_t(n0); n < std::size_t(n1); ++n) {
      const bool active = m.ibound[n] > 0;
      const bool held = active && (m.diag[n] != 0.0 || held_by_a_neighbour(n));
      work.mark[n] = held ? 1 : 0;
      any = any || (active && !held);
    }
    loose[t] = any;
  });
  if (std::none_of(loose, loose + shares, [](bool b) { return b; })) return std::nullopt;
  for (std::size_t n = 0; n < ncells; ++n)
    if (work.mark[n] == 1) work.queue.push_back(static_cast<std::uint32_t>(n));
  spread(m, work, 1, [](std::size_t) {});
  for (std::size_t n = 0; n < ncells; ++n) {
    if (m.ibound[n] <= 0 || work.mark[n] != 0) continue;
    if (static_cast<float>(m.hnew[n]) == m.headstep[n]) continue;  // kept its start head
    // the group of this cell: its size, and its first cell in storage order
    // whose head moved is this one (every cell before it was held or kept)
    UndeterminedGroup g;
    g.first = place_of_cell(n, m.shape);
    work.queue.clear();
    work.mark[n] = 2;
    work.queue.push_back(static_cast<std::uint32_t>(n));
    spread(m, work, 2, [&g](std::size_t) { ++g.cells; });
    return g;
  }
  return std::nullopt;
}

namespace {

[[noreturn]] void stop_solution(int KPER, int KSTP, const char* why, const std::string& what) {
  stop_step_result(KPER, KSTP, why, what);
}

[[noreturn]] void stop_not_finite(int KPER, int KSTP, const std::string& what) {
  stop_solution(KPER, KSTP, " IS NOT A FINITE NUMBER:", what);
}

}  // namespace

void check_step_heads(int KPER, int KSTP) {
  const ModelGlobal& g = gbl();
  const std::span<const double> hnew = g.HNEW.flat();
  const std::optional<CellPlace> c = first_head_beyond_single(hnew, g.shape());
  if (!c) return;
  const double h = hnew[g.shape().at(c->column, c->row, c->layer)];
  const std::string what = "HEAD " + value_text(h) + " AT LAYER " + std::to_string(c->layer) + ", ROW " +
                           std::to_string(c->row) + ", COLUMN " + std::to_string(c->column);
  if (!std::isfinite(h)) stop_not_finite(KPER, KSTP, what);
  // Finite in double precision but not in the single precision of the
  // heads kept for the next step and of the head records: the solution
  // has run away (a model with no head held anywhere, say).
  stop_solution(KPER, KSTP, " IS BEYOND THE SINGLE-PRECISION RANGE:", what);
}

bool step_heads_determined(int KPER, int KSTP) {
  ModelGlobal& g = gbl();
  const CellView m = cell_view(g);
  static GroupWork work;  // one run at a time; kept for the next step
  const std::optional<UndeterminedGroup> u = first_undetermined_group(m, work);
  if (!u) return true;
  const CellPlace& c = u->first;
  const double h = g.HNEW(c.column, c.row, c.layer);
  const std::string text =
      " \n" +
      fstr("1X,A,I5,A,I4,A", "THE SOLUTION OF TIME STEP", KSTP, " OF STRESS PERIOD", KPER,
           " DOES NOT DETERMINE THE HEADS:") +
      " THE " + std::to_string(u->cells) + " ACTIVE CELLS JOINED TO LAYER " + std::to_string(c.layer) + ", ROW " +
      std::to_string(c.row) + ", COLUMN " + std::to_string(c.column) + " (HEAD " + value_text(h) +
      ") HAVE NO SPECIFIED HEAD,\n"
      " NO STORAGE AND NO HEAD-DEPENDENT BOUNDARY: THEIR HEADS ARE FIXED ONLY UP TO A CONSTANT, AND THE STEP\n"
      " COUNTS AS NOT CONVERGED: THE RUN STOPS AFTER THE STEP'S OUTPUT\n";
  // On the screen and kept for the stop that follows the step's output, so
  // that standard error names the group as well.
  Unit& list = units().listing();
  Unit& con = units().console();
  if (&con != &list) list.write(text);
  write_error_text(con, text);
  return false;
}

void check_step_budget(int KPER, int KSTP) {
  const std::string what = non_finite_budget_value(bas());
  if (!what.empty()) stop_not_finite(KPER, KSTP, "BUDGET " + what);
}

}  // namespace pel
