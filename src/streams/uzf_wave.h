// Kinematic-wave routing of one unsaturated-zone cell.
//
// A cell's unsaturated profile is a stack of waves in the slots of its column
// of the package's wave arrays: slot 1 is the bottom wave at the water table,
// the highest slot in use the newest front near land surface.  Above front k,
// up to front k+1 (land surface for the top wave), the water content is
// theta(k) and the downward flux flux(k) = K(theta(k)) (Brooks-Corey).  A
// fall of the surface flux forms a set of trailing waves: its lead wave h has
// lead(h) = 1, trail(h+1) counts the waves after it, and those waves are
// placed by the fan rule whenever the lead moves.
//
// Routines, by role:
//   UZFLOW              one routing of a cell through a step (water-table
//                       change, new surface or trailing waves, advance,
//                       release of a risen water table, unsaturated ET)
//   uzf_wave_advance    the advance of the waves by characteristics
//   uzf_unsat_et        evapotranspiration from the root zone of the profile
//   SGWF2UZF1LAYSTOR    the profile's water split among the model layers
//   uzf_subroute        UZFLOW over the step's ET sub-steps
//   uzf_rise_to_surface, uzf_below_surface, uzf_fall_below_surface
//                       the three water-table cases of a budget step
//   uzf_wave_store, uzf_water_above
//                       the water held above the residual content
//
// Nothing here reads module data, allocates, or stops the run: the caller
// passes one cell's column as spans of its arrays, the soil, the step and a
// scratch it created once (WaveScratch).  A wave set that would outgrow its
// slots returns a fault before any write past the last slot;
// stop_wave_overflow writes the message records and stops.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace pel::uzf {

// One cell's column of the six wave arrays (each at least `slots()` long)
// and the number of waves in use.
struct WaveColumn {
  std::span<double> depth, theta, flux, speed;
  std::span<int> trail, lead;
  int count = 1;
  int slots() const { return static_cast<int>(depth.size()); }
};

// A column that owns its storage: the scratch copies of the formulate
// routine, the saved profile of the ET routine, tests.
struct OwnedColumn {
  std::vector<double> depth, theta, flux, speed;
  std::vector<int> trail, lead;
  int count = 1;
  explicit OwnedColumn(int nslot = 1);
  WaveColumn view();  // the view carries a copy of `count`
  // Copies slots 1 .. count of `from` (and the count) into this column.
  void copy_from(const WaveColumn& from);
  // Copies slots 1 .. count of this column (and the count) into `to`.
  void copy_to(WaveColumn& to) const;
};

// Per-cell soil: residual water content (double), saturated water content,
// saturated vertical conductivity and Brooks-Corey exponent (single).
struct Soil {
  double thtr = 0;
  float thts = 0, vks = 0, eps = 0;
};

// Brooks-Corey relations of a soil.  Effective saturations below 0 count as
// 0, so no water content below the residual gives a non-finite value.
double bc_flux(const Soil& s, double theta);         // K(theta)
double bc_theta(const Soil& s, double q);            // inverse of K
double bc_slope(const Soil& s, double theta);        // dK/dtheta

// Rate tolerance of the routing from the model's time and length units:
// 1.0E-9 x (time unit in days) x (metres in the length unit).  An undefined
// unit (0) counts as days or metres and is named in `warning`.
struct RateTolerance {
  double tol = 1.0e-9;
  bool time_undefined = false, length_undefined = false;
};
RateTolerance uzf_rate_tolerance(int timeunit, int lengthunit);
// The listing lines (ended by '\n') that name the undefined units; empty
// when both are defined.
std::string uzf_rate_tolerance_warning(const RateTolerance& t);

// Sets a(1 .. n) to v; nothing when n <= 0.
void SGWF2UZF1FILL(int n, int v, std::span<int> a);

// Where a wave set outgrew its slots: the branch and the count it reached.
// Nothing is written past the column's last slot; the waves in use are left
// as far as the routing got, and the caller stops the run.
enum class WaveFault {
  none,
  water_table_fell,   // a bottom wave inserted under the profile
  surface_wave,       // a new wave at land surface
  trailing_slot,      // a trailing wave past the last slot
  trailing_count,     // the trailing waves of a fall fill every slot
  et_top,             // ET: a new top wave inside the top interval
  et_bottom,          // ET: a new wave above a lone bottom wave (theta - E)
  et_bottom_extwc,    // ET: a new wave above a lone bottom wave (at EXTWC)
  et_split,           // ET: a front split at the extinction depth
};
struct WaveStatus {
  WaveFault fault = WaveFault::none;
  int count = 0;  // the wave count (or slot) that did not fit
  bool ok() const { return fault == WaveFault::none; }
};

// The screen record and the listing record of an overflow (each one line,
// without its line end).
struct OverflowText {
  std::string screen, listing;
};
OverflowText wave_overflow_text(const WaveStatus& st, int cell, int column, int row);
// Writes the listing record, on the screen as well (the screen record before
// it only where it says more than the listing record's first words), and
// stops the run.
[[noreturn]] void stop_wave_overflow(const WaveStatus& st, int cell, int column, int row);

// Work arrays of the routing, made once for the package's slot count.
class WaveScratch {
 public:
  explicit WaveScratch(int nslot);
  int slots() const { return static_cast<int>(chktime.size()); }
  std::vector<double> chktime;  // catch-up time of each wave
  std::vector<int> chkflag;     // waves that catch up at the earliest time
  std::vector<int> trail2;      // trailing counts kept by the profile cut
  OwnedColumn saved;            // the profile as ET found it
};

// Values carried between the routines of one cell's routing: the water
// content and flux of the current bottom wave and the flux reaching the
// water table in the current interval.
struct RoutingContext {
  double bot_theta = 0, bot_flux = 0, rech_flux = 0;
};

// A view of one cell's values in a layer-indexed array (column, row, layer)
// of the package: element k (1-based layer) at base[(k-1)*stride].
template <class T>
struct LayerValues {
  T* base = nullptr;
  std::size_t stride = 1;
  int nlay = 0;
  T& operator()(int k) const { return base[static_cast<std::size_t>(k - 1) * stride]; }
};

// The model layers beneath a cell, for the per-layer splits: layer k's
// bottom is bottom(k) (as the package indexes the bottoms), the first layer
// of the unsaturated zone, the top elevation from which the first layer's
// part is measured and the water-table elevation.
struct LayerColumn {
  LayerValues<const float> bottom;
  int first = 1;
  double top = 0, wt_elev = 0;
};

// Arguments of one routing of a cell.
struct UzflowInput {
  int cell = 0, column = 0, row = 0;  // printed in messages
  double infiltration = 0;           // surface flux of the step
  double wt_depth = 0;               // water-table depth now
  double prev_depth = 0;             // depth at the last routing
  double et_per_depth = 0;           // potential ET rate / extinction depth
  float extwc = 0;                   // extinction water content
  float ext_depth = 0;               // extinction depth
  double delt = 0;                   // step length
  double tol = 1.0e-9;               // uzf_rate_tolerance(...).tol
  int ntrail = 1;                    // trailing waves formed by a fall of flux
  bool unsat_et = false;             // ET from the unsaturated zone simulated
  // Budget-time routing with the per-layer arrays: the layers and the
  // cell's UZFLAYET, which ET renews.  Null from the formulate routine.
  const LayerColumn* layers = nullptr;
  LayerValues<double> layer_et{};
};

struct [[nodiscard]] UzflowResult {
  WaveStatus status;
  double recharge = 0;      // depth of water delivered to the water table
  double uz_et = 0;         // depth of water taken by ET from the profile
  double top_flux = 0;      // flux of the top wave on entry
  double rise_release = 0;  // the part of `recharge` a risen water table released
  double infiltration = 0;  // the infiltration as left (0 after a fall below 1.0E-30)
  float extwc = 0;          // the extinction water content as left (raised to THTR + 1.0E-5)
};

// Routes the cell's waves through one step.  The column's count is updated.
UzflowResult UZFLOW(WaveColumn& w, const Soil& soil, const UzflowInput& in, WaveScratch& scratch,
                    RoutingContext& ctx);

// Forms the waves of a fall of the surface flux to q in the new top slot
// (already counted in w.count); q below 1.0E-30 becomes 0.
[[nodiscard]] WaveStatus TRAILWAVE2(WaveColumn& w, const Soil& soil, double& q, int ntrail, RoutingContext& ctx);

// Advance of the waves through the rest of the step from elapsed time t.
struct AdvanceState {
  double t = 0;          // elapsed time of the step
  double recharge = 0;   // depth delivered to the water table so far
  bool all_arrived = false;
};
void uzf_wave_advance(WaveColumn& w, const Soil& soil, AdvanceState& st, double infiltration, double tol,
                      bool trailing_formed, double delt, double delta, WaveScratch& scratch,
                      RoutingContext& ctx);

// ET from the profile above the extinction depth.
struct EtInput {
  double delt = 0, per_depth = 0;
  float extwc = 0, ext_depth = 0;
  const LayerColumn* layers = nullptr;  // with layer_et: the per-layer split
  LayerValues<double> layer_et{};
};
struct [[nodiscard]] EtResult {
  WaveStatus status;
  double removed = 0;  // depth of water taken
  float extwc = 0;     // as raised
};
EtResult uzf_unsat_et(WaveColumn& w, const Soil& soil, const EtInput& in, WaveScratch& scratch);

// Water held above the residual content between land surface and depth c;
// below the profile's bottom there is none.
double uzf_water_above(const WaveColumn& w, double thtr, double c);
// Water held above the residual content by the whole profile.
double uzf_wave_store(const WaveColumn& w, double thtr);

// Per-layer outputs of the layer split (layer-indexed, layer flux NLAY + 1).
struct LayerSplitOut {
  std::span<double> flux;     // [k-1]: downward flux through the top of layer k
  std::span<double> theta;    // [k-1]: mean water content of its unsaturated part
  std::span<double> storage;  // [k-1]: minus the rate of change of its water
};
// Splits the profile among layers first .. nlay; `stored` is the cell's
// UZFLAYSTOR (read and renewed), `et` its UZFLAYET.  Returns the deepest
// layer holding unsaturated water, 0 when none does.
int SGWF2UZF1LAYSTOR(const WaveColumn& w, double thtr, const LayerColumn& lay, LayerValues<double> stored,
                     LayerValues<double> et, float inflow, double delt, bool no_rate, bool active,
                     const LayerSplitOut& out);

// Routing of a budget step in ET sub-steps.
struct SubrouteInput {
  UzflowInput route;   // route.delt is the sub-step length; wt_depth is DNEW, prev_depth DOLD
  int nsubsteps = 1;
};
struct [[nodiscard]] StepResult {
  WaveStatus status;
  double recharge = 0;  // depth delivered to the water table in the step
  double uz_et = 0;     // depth taken by ET in the step
  double storage = 0;   // water held above the residual content afterwards
  double rise_release = 0;  // the part of `recharge` a risen water table released
  double infiltration = 0;
  float extwc = 0;
};
StepResult uzf_subroute(WaveColumn& w, const Soil& soil, const SubrouteInput& in, WaveScratch& scratch,
                        RoutingContext& ctx);

// The water table of a budget step, as heads, with the datum from which the
// profile's depths are measured.
struct WaterTableMove {
  double elsurf = 0, hwt_new = 0, hwt_old = 0;
};
// The water table reached land surface: the step is routed to depth 0 and
// the column emptied to one wave at the residual content (storage 0).
StepResult uzf_rise_to_surface(WaveColumn& w, const Soil& soil, SubrouteInput in, WaveScratch& scratch,
                               RoutingContext& ctx);
// The water table stays below land surface: routing, then the cut of a
// profile the water table rose through, or the bottom at the new depth.
// The storage is floored at 0 after a rise.
StepResult uzf_below_surface(WaveColumn& w, const Soil& soil, SubrouteInput in, const WaterTableMove& wt,
                             WaveScratch& scratch, RoutingContext& ctx);
// The water table fell below land surface: the profile restarts as one
// wave at the residual content; `started` is false when it still holds
// nothing afterwards (the storage is then 0).
StepResult uzf_fall_below_surface(WaveColumn& w, const Soil& soil, SubrouteInput in, const WaterTableMove& wt,
                                  WaveScratch& scratch, RoutingContext& ctx, bool& started);
// Cuts the profile at a water table that rose past fronts 2 .. k by `rise`.
void SGWF2UZF1WTRISE(WaveColumn& w, const Soil& soil, int k, double rise, WaveScratch& scratch);

}  // namespace pel::uzf
