// Kinematic waves of water content in the unsaturated zone beneath a
// stream reach: one column (a wetted-perimeter division) at a time, with a
// Brooks-Corey relation between water content and flux.  The column's
// waves are given as explicit arrays so that the routing can be driven and
// checked on its own; the streamflow-routing module keeps them in its wave
// slots.  Not for other packages.
#pragma once

#include <cstddef>

namespace pel::sfruz {

// Soil of the column: saturated and residual water content, exponent,
// saturated vertical conductivity, trailing waves per drying front.
struct Soil {
  double ths = 0.0, thr = 0.0, eps = 1.0, kv = 0.0;
  int ntrail = 1;
  double se(double th) const;       // (th - thr) / (ths - thr), 0 below 1.0E-30
  double flux(double th) const;     // kv * se^eps
  double content(double q) const;   // thr + (ths - thr) (q / kv)^(1/eps)
  double celerity(double th) const; // eps kv / (ths - thr) * se^(eps - 1)
};

// The waves of one column, 1-based views of `cap` slots: wave 1 is the
// deepest (its depth is the water table's below the streambed bottom), wave
// n the shallowest.  A leading wave (lead 1) is followed by the members of
// its trailing set; the first member carries their number in `ntrail`.
struct Column {
  double* depth = nullptr;
  double* theta = nullptr;
  double* flux = nullptr;
  double* speed = nullptr;
  int* ntrail = nullptr;
  int* lead = nullptr;
  int n = 1;    // waves in use
  int cap = 1;  // slots the column owns
  // Views of slots first .. first + cap - 1 of the given arrays (0-based
  // `first`), so that d(1) is slot first.
  double& d(int i) const { return depth[i - 1]; }
  double& th(int i) const { return theta[i - 1]; }
  double& q(int i) const { return flux[i - 1]; }
  double& v(int i) const { return speed[i - 1]; }
  int& nt(int i) const { return ntrail[i - 1]; }
  int& lf(int i) const { return lead[i - 1]; }
  // Slot i takes every value of slot k of `from` (which may be this column).
  void copy_slot(int i, const Column& from, int k) const {
    d(i) = from.d(k);
    th(i) = from.th(k);
    q(i) = from.q(k);
    v(i) = from.v(k);
    nt(i) = from.nt(k);
    lf(i) = from.lf(k);
  }
};

// Why routing stopped short: the column's slots are full.
enum class Overflow { None, Uzflow1, Uzflow2, Trailwave, Uzflow4 };

struct FlowResult {
  double delivered = 0.0;  // depth of water delivered to the water table over the step
  double qs = 0.0;         // flux of the shallowest wave before the step
  Overflow overflow = Overflow::None;
  int count = 0;           // waves the column would have needed (overflow only)
};

// A full column ends the run: the message with the reach's number in the
// network and the wave count reached goes to the console, and again with a
// hint to the listing file, then the stop.
[[noreturn]] void sfr_uz_overflow_stop(Overflow o, int reach, int count);

// Routes the column through a step of length dt with infiltration qin at
// the streambed; the water table moves from depth do_ to dn.  Nothing is
// written past the column's slots: a full column returns its overflow with
// the waves as they were before the wave that did not fit.
FlowResult SGWF2SFR7UZFLOW(Column& c, const Soil& soil, double qin, double dn, double do_, double dt);

// Water held above the residual content in the column, per unit area.
double column_storage(const Column& c, const Soil& soil);

// Seepage of a reach into its unsaturated zone (single precision): the
// smaller of Darcy flow through the streambed and kv times the wetted area,
// held at the last value within tol, 0 when a division is too full for one
// more drying front.
struct SeepInput {
  double depth = 0, ks = 0, kv = 0, width = 0, thick = 0, area = 0, length = 0, tol = 0;
  const int* nwave = nullptr;  // waves of each division
  int ndiv = 1;
  int capacity = 1;            // waves a division may hold
  int ntrail = 1;
  double old = 0;              // seepage of the last evaluation
};
float SGWF2SFR7SEEPLIM(const SeepInput& in);

// Infiltration rate of each division from the seepage q (`rate`, ndiv
// values; `width` the divisions' wetted perimeters); returns the divisions
// in use.  `held[u]` tells whether division u still holds water.  ICALC 1
// has one division; a division reached after the seepage is used up gets
// rate 0.
struct InfilInput {
  double q = 0, thr = 0, ths = 0, eps = 1, kv = 0, ks = 0, depth = 0, thick = 0, avail = 0, length = 0;
  double top_theta = 0;  // water content of the shallowest wave of division 1
  int icalc = 1, ndiv = 1;
  const double* width = nullptr;
  const int* held = nullptr;  // non-zero: the division holds water
};
int SGWF2SFR7UZINFIL(const InfilInput& in, double* rate);

}  // namespace pel::sfruz
