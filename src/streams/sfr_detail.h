// Pieces shared by the streamflow-routing sources (not for other packages).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "streams/uz_fan.h"
#include "util/fformat.h"
#include "util/stop.h"

namespace pel {

class Unit;

namespace sfrio {

// `n` empty lines.
void blank_lines(Unit& out, int n);

// One free-form record of the SFR file: values taken one after another, on
// as many lines as they need; the rest of the last line is passed over when
// the record ends.
class Record {
 public:
  explicit Record(Unit& u);
  ~Record();
  Record(const Record&) = delete;
  Record& operator=(const Record&) = delete;
  int i() {
    std::int32_t v = 0;
    r_.read(v);
    return v;
  }
  float f() {
    float v = 0.0f;
    r_.read(v);
    return v;
  }
  // Where the last value read stands.
  InputPlace place() const;

 private:
  Unit& u_;
  UnitLines src_;
  FreeReader r_;
};

// Rows of SFRSEGVAL that items b and c of a segment record hold: b gets
// `rows` (count n), c the matching downstream rows.
struct EndRows {
  int n = 0;
  int rows[8] = {};
};
EndRows upstream_rows(int isfropt, int icalc, int kper);
// The downstream row that belongs to upstream row r (6..10 -> 11..15,
// 18..21 -> 22..25).
inline int downstream_row(int r) { return r <= 10 ? r + 5 : r + 4; }

}  // namespace sfrio

struct Sfr;
// The flow-property packages named (their units, 0 when absent): the
// sources of the specific yield and vertical conductivity beneath streams.
struct SfrFlowPackages {
  int bcf = 0, lpf = 0, upw = 0, huf = 0;
};
// Specific yield of cell (j, i, k) from the package present (LPF, UPW,
// HUF2, BCF6); false when none gives one (a confined LPF layer, no package).
bool sfr_cell_specific_yield(const SfrFlowPackages& f, int j, int i, int k, double& sy);
// Residual water content of reach l: `thts` minus the specific yield of its
// cell, 0 with a warning when there is none.
double sfr_residual_content(const SfrFlowPackages& f, int l, double thts);

// The least Brooks-Corey exponent of a zone beneath a stream: the one of
// uz_fan.h, which says why.
inline constexpr double kSfrLeastExponent = uzfan::kLeastExponent;
// The words of the stop for an exponent below it.
std::string sfr_exponent_rule(int seg, int reach);
// After the segments of period 1: the ISFROPT 4 and 5 reach values
// interpolated along their segments, and the water-content checks of every
// reach of an ICALC 1 or 2 segment.
void sfr_unsat_segments(Sfr& s, const SfrFlowPackages& f);
// ISFROPT 2 and 4: the vertical conductivity beneath each reach from the
// flow-property package.
void SGWF2SFR7UZVK(Sfr& s, const SfrFlowPackages& f);
// The start of period `kper`: each reach's cell head kept; with unsaturated
// flow the column widths of eight-point reaches and, in the first period
// and a transient period after a steady one, the initial profiles.
void sfr_unsat_period(Sfr& s, int kper);
// Widths of the n columns beneath an eight-point section (X1..X8, Z1..Z8):
// the wetted perimeter up to n even levels, column k the part between levels
// k - 1 and k.  `seg` names the segment in the console line on two identical
// points.
void sfr_division_widths(const float* x, const float* z, int n, int seg, double* width);
// ---- the unsaturated zone beneath reach l, on the module's wave slots
// Divisions beneath reach l: 1 under ICALC 1, SFRNUZDIV under ICALC 2, 0
// without unsaturated flow or under another method.
int sfr_uz_divisions(const Sfr& s, int l);
// Length times the divisions' widths.
double sfr_uz_area(const Sfr& s, int l);
// The seepage limit of reach l at stream depth `depth` through wetted width
// `wp`, with streambed conductivity `ks` (0 under a lake), for a step `dt`.
float sfr_uz_seep(const Sfr& s, int l, double depth, double ks, double wp, double area, double dt);
// Seepage q (available water `avail`) spread over the divisions: UZDIVINF,
// and UZDIVWIDTH of those in use; `taken` the flow they take in.  Returns
// the last division in use.
int sfr_uz_infil(Sfr& s, int l, double q, double avail, double depth, double ks, double& taken);
// Formulate: the working copies routed from the start-of-step waves, the
// water table moving from head `hold` to `h`; the volume delivered.
double SGWF2SFR7UZDIVLOOP(Sfr& s, int l, double hold, double h, double dt);
// Budget: the start-of-step waves routed over the step.
void SGWF2SFR7UZADVANCE(Sfr& s, int l, double h, double hold, int lastdiv, double dt);
// Budget of reach l's zone at the end of the step: the reach's totals, rows
// 21-23 and 29, SFRUZBUD, the aquifer's inflow and outflow sums; `cell`
// (the reach cell's BUFF) receives the flow that the aquifer gets, which
// is also returned.  `seep` is the reach's seepage of the step.
double SGWF2SFR7UZBUD(Sfr& s, int l, double h, double hold, double seep, int lastdiv, bool output, int gage,
                      double dt, double& ratin, double& ratout, float& cell);
// The volumetric budget table of the zone beneath all streams.
void SGWF2SFR7UZBUDPRT(const Sfr& s, int kstp, int kper);
// The 200-point outflow tables of the lake-fed segments (LAK named).
void sfr_lake_tables(Sfr& s);
// The diversion and tributary lists of the period's network.
void sfr_build_links(Sfr& s);
// The list of tabular inflow files from `in` and each file's series.
void sfr_read_tabular_inflows(Sfr& s, Unit& in, Unit& out);
}  // namespace pel
