// Checks of the layer arrays a flow-property package reads.
#include "flow/layercheck.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "basic/dis.h"
#include "basic/global.h"
#include "flow/bcf.h"
#include "flow/bcf_detail.h"
#include "flow/huf.h"
#include "flow/lpf.h"
#include "util/stop.h"
#include "util/threads.h"
#include "util/units.h"
#include "util/words.h"

namespace pel {

// Where value n of a layer array stands and which cell it is, for a message
// that names the line of the value.
std::string layer_cell_text(std::size_t n, int K, int ncol) {
  const int i = static_cast<int>(n / static_cast<std::size_t>(ncol)) + 1;
  const int j = static_cast<int>(n % static_cast<std::size_t>(ncol)) + 1;
  return " of layer " + std::to_string(K) + " at row " + std::to_string(i) + ", column " + std::to_string(j);
}

// Every value of a layer array finite and not negative.  A negative
// conductivity, leakance or storage coefficient makes the flow equation
// unsolvable (a logarithmic mean of values of opposite sign has no value, a
// harmonic mean can divide by zero); zeros are meaningful (no flow across a
// face, node elimination).  The message is built only for a bad value.
void check_layer_values(const ValuePlaces& where, std::span<const float> v, std::string_view label, int K, int ncol,
                        std::span<const char> use) {
  check_grid_values(where, v, std::string(trim(label)) + " of layer " + std::to_string(K), ncol, true, use);
}

void check_grid_values(const ValuePlaces& where, std::span<const float> v, std::string_view what, int ncol,
                       bool nonnegative, std::span<const char> use) {
  for (std::size_t n = 0; n < v.size(); ++n) {
    const float x = v[n];
    if (std::isfinite(x) && (x >= 0.0f || !nonnegative)) continue;
    if (!use.empty() && use[n] == 0) continue;
    const int i = static_cast<int>(n / static_cast<std::size_t>(ncol)) + 1;
    const int j = static_cast<int>(n % static_cast<std::size_t>(ncol)) + 1;
    stop_input(where.at(n),
               std::string(what) + " at row " + std::to_string(i) + ", column " + std::to_string(j) +
                   (std::isfinite(x) ? " must not be negative" : " must be a finite number"),
               value_text(x));
  }
}

// Wetting thresholds: finite.  A negative threshold lets only the cell below
// wet the cell: in the bottom layer there is none, so such a cell is never
// wetted, as with 0.  That is taken, with one warning for the layer that
// names its first such value and how many there are.
void check_wetdry_values(const ValuePlaces& where, std::span<const float> v, int K, int nlay, int ncol,
                         int iout) {
  std::size_t first = v.size(), count = 0;
  for (std::size_t n = 0; n < v.size(); ++n) {
    const float x = v[n];
    if (!std::isfinite(x))
      stop_input(where.at(n), "WETDRY PARAMETER" + layer_cell_text(n, K, ncol) + " must be a finite number",
                 value_text(x));
    if (x < 0.0f && K == nlay) {
      if (count++ == 0) first = n;
    }
  }
  if (count == 0) return;
  warn_input(units().output(iout), where.at(first),
             "WETDRY PARAMETER" + layer_cell_text(first, K, ncol) + " is negative (" + value_text(v[first]) + "), " +
                 (count == 1 ? std::string("the only negative value")
                             : "the first of " + std::to_string(count) + " negative values") +
                 " of the bottom layer " + std::to_string(K) +
                 ": a negative threshold lets only the cell below wet a cell, and there is none, so these cells are "
                 "never wetted");
}

LayerValueChecks LayerValueChecks::for_grid(bool wetting) {
  LayerValueChecks c;
  c.wetting_ = wetting;
  const ModelGlobal& g = gbl();
  if (!wetting) c.check_at_once(g.NCOL, g.NROW, g.NLAY, [&g](int j, int i, int k) { return g.IBOUND(j, i, k) != 0; });
  return c;
}

void LayerValueChecks::finish() const {
  const ModelGlobal& g = gbl();
  run(g.NCOL, g.NROW, g.NLAY, flow_cell_usable);
  if (wetting_) check_cell_elevations(g, flow_cell_usable);
}

void read_wetdry_layer(std::span<float> wetdry, int K, int in) {
  const ModelGlobal& g = gbl();
  ValuePlaces where;
  UREAD2DREAL(wetdry, kLabelWETDRY, g.NROW, g.NCOL, K, in, g.LISTUNIT, &where);
  check_wetdry_values(where, wetdry, K, g.NLAY, g.NCOL, g.LISTUNIT);
}

void LayerValueChecks::add(const ValuePlaces& where, std::span<const float> v, std::string_view label, int K,
                           bool to_below) {
  entries_.push_back({where, v, std::string(label), K, to_below});
  if (!now_) return;
  check(entries_.back(), ncol_, nrow_, nlay_, now_);
  entries_.pop_back();
}

void LayerValueChecks::check_at_once(int ncol, int nrow, int nlay, CellUse usable) {
  ncol_ = ncol, nrow_ = nrow, nlay_ = nlay;
  now_ = std::move(usable);
}

void LayerValueChecks::check(const Entry& e, int ncol, int nrow, int nlay, const CellUse& usable) const {
  // The cells' use is asked for only when a value would stop the run (the
  // values looked at on the threads, a row each).
  const std::span<const float> v = e.values;
  const std::ptrdiff_t rows = ncol > 0 ? static_cast<std::ptrdiff_t>(v.size() / static_cast<std::size_t>(ncol)) : 0;
  const bool all_good =
      static_cast<std::size_t>(rows) * static_cast<std::size_t>(ncol) == v.size() &&
      parallel_until(rows, static_cast<std::ptrdiff_t>(v.size()), [&](std::ptrdiff_t r) {
        const float* x = v.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(ncol);
        return std::all_of(x, x + ncol, [](float y) { return std::isfinite(y) && y >= 0.0f; });
      }) == rows;
  if (all_good) return;
  std::vector<char> use(static_cast<std::size_t>(ncol) * static_cast<std::size_t>(nrow));
  std::size_t n = 0;
  for (int i = 1; i <= nrow; ++i)
    for (int j = 1; j <= ncol; ++j, ++n)
      use[n] = usable(j, i, e.K) && (!e.to_below || (e.K < nlay && usable(j, i, e.K + 1)));
  check_layer_values(e.where, e.values, e.label, e.K, ncol, use);
}

void LayerValueChecks::run(int ncol, int nrow, int nlay, const CellUse& usable) const {
  for (const Entry& e : entries_) check(e, ncol, nrow, nlay, usable);
}

bool flow_cell_can_wet(int j, int i, int k) {
  // The package of the run's name file (slots of the type table: BCF6 1,
  // LPF 23, HUF2 37), whose record is the current grid's.
  const ModelGlobal& g = gbl();
  // A threshold wets the cell when not 0, but a negative one only from the
  // cell below: none under the bottom layer, so never there.
  const auto wets = [&g, k](float wd) { return wd > 0.0f || (wd < 0.0f && k < g.NLAY); };
  const auto in_run = [&g](int slot) { return g.PKGUNIT.allocated() && g.PKGUNIT(slot) > 0; };
  if (in_run(23) && LPFDATA.active()) {
    const LpfData& p = LPFDATA.get();
    return p.WETFLAG != 0 && p.LAYWET(k) != 0 && wets(p.WETDRY(j, i, p.LAYWET(k)));
  }
  if (in_run(1) && BCFDATA.active()) {
    const BcfData& b = BCFDATA.get();
    return b.WETFLAG != 0 && bcf_detail::convertible_thickness(b.LAYCON(k)) && wets(b.WETDRY(j, i, b.thk_slice(k)));
  }
  if (in_run(37) && HUFDATA.active()) {
    const HufData& h = HUFDATA.get();
    return h.LAYWT(k) != 0 && wets(h.HUFWETDRY(j, i, h.LAYWT(k)));
  }
  return false;
}

bool flow_cell_usable(int j, int i, int k) { return gbl().IBOUND(j, i, k) != 0 || flow_cell_can_wet(j, i, k); }

}  // namespace pel
