// Water-table subsidence: input, stress state, storage terms, budget,
// output; see swt.h.  Formulate and budget take the saturated fraction, the
// storage factor and the elastic or inelastic choice from one routine
// (swt_coefficients).
#include "subsidence/swt.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "basic/budget.h"
#include "basic/global.h"
#include "subsidence/interbed.h"
#include "util/arrayread.h"
#include "basic/cbcstep.h"
#include "util/cbcout.h"
#include "util/fformat.h"
#include "util/memory.h"
#include "util/units.h"
#include "util/words.h"

namespace pel {
namespace {

// The decimal logarithm of e. Compression indices are defined per factor of ten in stress, and
// this factor turns them into the slope for the natural logarithm: a small change ds at stress s
// changes log10(s) by 0.4343 * ds / s.
constexpr float kLog10e = 0.4342942f;
constexpr const char* kBudgetText = "INTERBED STORAGE";

Unit& out() { return grid_listing(); }

// The saturated fraction of a layer under the thickness option, held to
// 0 .. 1 so that a head below the bottom stores nothing.
float saturated_fraction(const Swt& s, float top, float bot, float hs) {
  // With the option off, the full interbed thickness takes part whatever the head is.
  if (s.SWTTHKOPT <= 0) return 1.0f;
  // For a top of 100 and a bottom of 80, a head of 85 gives 0.25, a head of 110 gives 1, and a
  // head of 70 gives -0.5, which is held to 0. The division relies on the check in GWF2SWT7AR that
  // active cells of a system's layer have a positive thickness.
  const float f = (std::min(top, hs) - bot) / (top - bot);
  return std::clamp(f, 0.0f, 1.0f);
}

// The elastic coefficient se and the coefficient sv in force at the current stress. Both stay 0
// when a cell has nothing to store, so the callers can use the result without a special case.
struct Coefficients {
  float se = 0.0f, sv = 0.0f;
  double snew = 0.0;  // the effective stress at the layer bottom at the current head
};

// The elastic and current storage coefficients of system n at cell (j, i)
// of layer k, times `scale` (1/DELT in formulate, 1 in the budget), from the
// current head and geostatic stress.  A centre
// effective stress at the start of the step that is not positive where the
// system holds interbeds stops the run.
Coefficients swt_coefficients(const Swt& s, int j, int i, int k, int n, float scale, int kper, int kstp) {
  const ModelGlobal& g = gbl();
  // The top of layer k is the bottom elevation at index k - 1; index 0 is the top of the model.
  const float top = g.BOTELEV(j, i, k - 1), bot = g.BOTELEV(j, i, k);
  const double h = g.HNEW(j, i, k);
  const float hs = static_cast<float>(h);
  Coefficients c;
  // Geostatic stress less the pressure head at the layer bottom, all as heights of water: a
  // geostatic stress of 120, a head of 90 and a bottom of 50 give 80. The head stays in double
  // here, so small head changes are not rounded away.
  c.snew = (static_cast<double>(s.SWTGEOST(j, i, k)) - h) + static_cast<double>(bot);
  const float frac = saturated_fraction(s, top, bot, hs);
  const float thick = s.SWTTHICK(j, i, n);
  const float eold = s.SWTEFFSTOLD(j, i, k);
  // Moves the start-of-step stress from the layer bottom to its centre by taking off the buoyant
  // weight between them. With 60 at the bottom, a centre 10 higher and a saturated gravity of 2,
  // the result is 50.
  const float sc = eold - (s.SWTCENTER(j, i, k) - bot) * (s.SWTSATGRAV(j, i) - 1.0f);
  const float num = (thick * scale) * frac;
  // A cell without interbeds, or with no saturated part under the thickness option, leaves before
  // the stress test and so cannot stop the run. The stress c.snew is already set at this point.
  if (num == 0.0f) return c;
  if (!(sc > 0.0f))
    stop_interbed(fstr("1X,A,3I5,A,I5,A,I5,/,1X,A,G14.6,/,1X,A",
                       "THE EFFECTIVE STRESS AT THE CENTRE OF LAYER (ROW,COL,LAY):", i, j, k,
                       " IS NOT POSITIVE IN STRESS PERIOD", kper, " TIME STEP", kstp,
                       "START-OF-STEP CENTRE EFFECTIVE STRESS:", sc, "ABORTING..."));
  // The area and logarithm factors are already inside the scaled indices, see form_state. With
  // thickness 10, scale 1, full saturation, void ratio 1 and centre stress 50, f is 10 / (2 * 50)
  // = 0.1.
  const float f = num / ((s.SWTVOID(j, i, n) + 1.0f) * sc);
  c.se = s.SWTCRINDEX(j, i, n) * f;
  // The compression index applies once the new stress exceeds the preconsolidation stress. At
  // equality or below, sv equals se and the response is elastic.
  c.sv = c.snew > static_cast<double>(s.SWTPCS(j, i, k)) ? s.SWTCCINDEX(j, i, n) * f : c.se;
  return c;
}

// Centre elevations, geostatic and effective stresses from the heads.
void stresses_from_heads(Swt& s) {
  // The effective stress is computed from the geostatic stress, so it has to come after it.
  SGWF2SWT7CENTER(s);
  SGWF2SWT7GEOSTRESS(s);
  SGWF2SWT7EFFSTRESS(s);
}

// Steps of the stress state after the effective stress: preconsolidation
// stress, start-of-step stress, scaled indices, start-of-simulation copies.
void form_state(Swt& s) {
  // This may run once per grid, because it multiplies the indices in place and a second pass would
  // scale them again. GWF2SWT7AR calls it when the first period is transient, and GWF2SWT7STPER
  // calls it at period 2 when the first is steady.
  ModelGlobal& g = gbl();
  stresses_from_heads(s);
  for (int k = 1; k <= g.NLAY; ++k)
    for (int i = 1; i <= g.NROW; ++i)
      for (int j = 1; j <= g.NCOL; ++j) {
        const bool active = g.IBOUND(j, i, k) > 0;
        if (s.SWTPCSOPT != 0) {
          s.SWTPCS(j, i, k) = 0.0f;
          // An effective stress of 80 with an offset of 5 starts the cell at a preconsolidation
          // stress of 85.
          if (active) s.SWTPCS(j, i, k) = s.SWTEFFST(j, i, k) + s.SWTPCSOFF(j, i, k);
        } else if (active && s.SWTEFFST(j, i, k) > s.SWTPCS(j, i, k)) {
          // A preconsolidation stress read below the present stress is raised to it: 70 against an
          // effective stress of 80 becomes 80.
          s.SWTPCS(j, i, k) = s.SWTEFFST(j, i, k);
        }
        if (active) s.SWTEFFSTOLD(j, i, k) = s.SWTEFFST(j, i, k);
      }
  for (int n = 1; n <= s.SWTNSYS; ++n) {
    const int k = s.SWTSYSLAY(n);
    for (int i = 1; i <= g.NROW; ++i)
      for (int j = 1; j <= g.NCOL; ++j) {
        if (g.IBOUND(j, i, k) <= 0) continue;
        // Brings both kinds of input to one form, which swt_coefficients divides by (1 + void
        // ratio) times the centre stress. An index needs the logarithm factor and the cell area. A
        // specific storage is multiplied by the area and by that same divisor, so at the start the
        // division gives back storage times area times thickness.
        float factor;
        if (s.SWTINDXOPT == 0)
          factor = (kLog10e * g.DELC(i)) * g.DELR(j);
        else
          factor = ((g.DELC(i) * g.DELR(j)) * (1.0f + s.SWTVOID(j, i, n))) *
                   (s.SWTEFFST(j, i, k) - (s.SWTSATGRAV(j, i) - 1.0f) * (s.SWTCENTER(j, i, k) - g.BOTELEV(j, i, k)));
        s.SWTCRINDEX(j, i, n) *= factor;
        s.SWTCCINDEX(j, i, n) *= factor;
      }
  }
  for (int k = 1; k <= g.NLAY; ++k)
    for (int i = 1; i <= g.NROW; ++i)
      for (int j = 1; j <= g.NCOL; ++j) {
        // These copies are the reference for the change arrays that GWF2SWT7OUT writes. They are
        // taken after the preconsolidation stress has been raised, so the reported changes start
        // from 0.
        s.SWTEFFST0(j, i, k) = s.SWTEFFST(j, i, k);
        s.SWTPCS0(j, i, k) = s.SWTPCS(j, i, k);
        s.SWTGEOST0(j, i, k) = s.SWTGEOST(j, i, k);
      }
}

std::span<const float> layer_plane(const Array<float>& a, int k) { return a.slab(k); }

// The listing of the calculated arrays (at the start of the run or after
// a steady first period).
void print_calculated(Swt& s, bool after_steady) {
  ModelGlobal& g = gbl();
  const std::string heading = std::string(" The following is a calculated (or recalculated) ") +
                              (after_steady ? "RED-OD array after the initial steady-state stress period:"
                                            : "RED-OD array at the start of the simulation:");
  // Ties a print switch and a format code to its array and label, so one loop can list the four
  // layer arrays.
  const struct {
    int sw, code;
    const Array<float>& a;
    const char* label;
  } layers[] = {{s.SWTCTRPRT, s.SWTCTRFMT, s.SWTCENTER, "CENTER ELEVATION"},
                {s.SWTGEOPRT, s.SWTGEOFMT, s.SWTGEOST, "GEOSTATIC STRESS"},
                {s.SWTEFFPRT, s.SWTEFFFMT, s.SWTEFFST, "EFFECTIVE STRESS"},
                {s.SWTPCSPRT, s.SWTPCSFMT, s.SWTPCS, "PRECONSOL STRESS"}};
  for (const auto& l : layers) {
    if (l.sw <= 0) continue;
    for (int k = 1; k <= g.NLAY; ++k) {
      out().write_line("");
      out().write_line(heading);
      print_interbed_array(layer_plane(l.a, k), l.label, 1, 1, k, l.code);
    }
  }
  if (s.SWTEQVPRT <= 0) return;
  std::span<float> b = g.BUFF.flat().subspan(0, s.plane);
  for (int n = 1; n <= s.SWTNSYS; ++n) {
    const int k = s.SWTSYSLAY(n);
    for (int which = 0; which < 2; ++which) {
      const Array<float>& idx = which == 0 ? s.SWTCRINDEX : s.SWTCCINDEX;
      for (int i = 1; i <= g.NROW; ++i)
        for (int j = 1; j <= g.NCOL; ++j) {
          // Columns run fastest in the buffer, as in the planes of the model arrays.
          float& v = b[static_cast<std::size_t>(i - 1) * g.NCOL + (j - 1)];
          v = 0.0f;
          // Only active cells hold scaled indices; no-flow and specified-head
          // cells, and a factor of 0, show 0.
          if (g.IBOUND(j, i, k) <= 0) continue;
          float factor;
          // Shows the counterpart of what was read, by dividing the scaled index by the factor of
          // the other form. When specific storages were read, the equivalent indices are listed.
          // When indices were read, specific storages are: Cr = 0.01 with void ratio 1 and centre
          // stress 50 gives 0.4343 * 0.01 / (2 * 50), about 4.3e-5.
          if (s.SWTINDXOPT != 0) {
            factor = (kLog10e * g.DELC(i)) * g.DELR(j);
          } else {
            const float sc =
                s.SWTEFFST(j, i, k) - (s.SWTCENTER(j, i, k) - g.BOTELEV(j, i, k)) * (s.SWTSATGRAV(j, i) - 1.0f);
            factor = ((g.DELC(i) * g.DELR(j)) * sc) * (1.0f + s.SWTVOID(j, i, n));
          }
          const float q = factor != 0.0f ? idx(j, i, n) / factor : 0.0f;
          v = std::isfinite(q) ? q : 0.0f;
        }
      const char* label = s.SWTINDXOPT != 0 ? (which == 0 ? "   EQUIVALENT Cr" : "   EQUIVALENT Cc")
                                            : (which == 0 ? " EQUIVALENT Sske" : " EQUIVALENT Sskv");
      fput(out(), "\" The following array is for system\",I4,\" of compressible interbeds:\"", n);
      print_interbed_array(b, label, 1, 1, k, s.SWTEQVFMT);
    }
  }
}

void read_output_control(Swt& s, std::size_t total_steps) {
  static const char* const kEcho[26] = {
      "             SUBSIDENCE PRINT FORMAT IS NUMBER", "                 UNIT FOR SAVING SUBSIDENCE IS",
      "    COMPACTION BY LAYER PRINT FORMAT IS NUMBER", "        UNIT FOR SAVING COMPACTION BY LAYER IS",
      "   COMPACTION BY SYSTEM PRINT FORMAT IS NUMBER", "       UNIT FOR SAVING COMPACTION BY SYSTEM IS",
      "  VERTICAL DISPLACEMENT PRINT FORMAT IS NUMBER", "      UNIT FOR SAVING VERTICAL DISPLACEMENT IS",
      "PRECONSOLIDATION STRESS PRINT FORMAT IS NUMBER", "    UNIT FOR SAVING PRECONSOLIDATION STRESS IS",
      "CHANGE IN PRECON STRESS PRINT FORMAT IS NUMBER", " UNIT FOR SAVING CHANGE IN PRECONSOL STRESS IS",
      "       GEOSTATIC STRESS PRINT FORMAT IS NUMBER", "           UNIT FOR SAVING GEOSTATIC STRESS IS",
      "CHNGE IN GEOSTATIC STRS PRINT FORMAT IS NUMBER", " UNIT FOR SAVING CHANGE IN GEOSTATIC STRESS IS",
      "       EFFECTIVE STRESS PRINT FORMAT IS NUMBER", "           UNIT FOR SAVING EFFECTIVE STRESS IS",
      "  CHANGE IN EFF. STRESS PRINT FORMAT IS NUMBER", " UNIT FOR SAVING CHANGE IN EFFECTIVE STRESS IS",
      "             VOID RATIO PRINT FORMAT IS NUMBER", "                 UNIT FOR SAVING VOID RATIO IS",
      "              THICKNESS PRINT FORMAT IS NUMBER", "                  UNIT FOR SAVING THICKNESS IS",
      "       CENTER ELEVATION PRINT FORMAT IS NUMBER", "           UNIT FOR SAVING CENTER ELEVATION IS"};
  // This order is the output numbering used in GWF2SWT7OUT, from 1 for subsidence to 13 for centre
  // elevation. The 26 echo texts follow it in pairs, print format then save unit.
  static const char* const kOutputs[13] = {
      "subsidence", "compaction by layer", "compaction by system", "vertical displacement",
      "preconsolidation stress", "change in preconsolidation stress", "geostatic stress",
      "change in geostatic stress", "effective stress", "change in effective stress", "void ratio", "thickness",
      "center elevation"};
  read_interbed_output_control(s.in_unit, s.SWTNOCREC, total_steps, 26, "SWT", kEcho, kOutputs, s.SWTPRTFMT,
                               s.SWTSAVUNIT, s.SWTSTEPOFF, s.SWTOCTABLE);
}

}  // namespace

void SGWF2SWT7SAVEPTR(int grid) { SWTDATA.save(grid); }
void SGWF2SWT7SETPTR(int grid) { SWTDATA.restore(grid); }

// The centre is the middle of the saturated part when the head lies strictly inside the layer, and
// otherwise the middle of the whole layer. With top 100 and bottom 80, a head of 90 gives 85,
// while a head of 110 or an inactive cell gives 90. Specified-head cells count as wet here, since
// the test is for a nonzero IBOUND.
void SGWF2SWT7CENTER(Swt& s) {
  const ModelGlobal& g = gbl();
  for (int k = 1; k <= g.NLAY; ++k)
    for (int i = 1; i <= g.NROW; ++i)
      for (int j = 1; j <= g.NCOL; ++j) {
        const float top = g.BOTELEV(j, i, k - 1), bot = g.BOTELEV(j, i, k);
        const float h = static_cast<float>(g.HNEW(j, i, k));
        s.SWTCENTER(j, i, k) =
            g.IBOUND(j, i, k) != 0 && top > h && h > bot ? (bot + h) * 0.5f : (bot + top) * 0.5f;
      }
}

// Adds up the weight of each column from the top down, starting from the load in plane 0, so the
// layer loop must run downwards. Specific gravity times length gives the stress as a height of
// water. With top 100, bottom 80, head 90, moist gravity 1.7, saturated gravity 2 and no load
// above, the result is 17 + 20 = 37.
void SGWF2SWT7GEOSTRESS(Swt& s) {
  const ModelGlobal& g = gbl();
  for (int i = 1; i <= g.NROW; ++i)
    for (int j = 1; j <= g.NCOL; ++j) {
      const float moist = s.SWTMSTGRAV(j, i), sat = s.SWTSATGRAV(j, i);
      for (int k = 1; k <= g.NLAY; ++k) {
        const float top = g.BOTELEV(j, i, k - 1), bot = g.BOTELEV(j, i, k);
        const bool active = g.IBOUND(j, i, k) != 0;
        const float h = active ? static_cast<float>(g.HNEW(j, i, k)) : 0.0f;
        const float above = s.SWTGEOST(j, i, k - 1);
        float v;
        // An inactive cell still loads the layers below it; its full thickness is weighed as moist
        // material and its head is not used.
        if (!active || h <= bot)
          v = (top - bot) * moist + above;
        else if (h >= top)
          v = (top - bot) * sat + above;
        else
          v = ((top - h) * moist + above) + (h - bot) * sat;
        s.SWTGEOST(j, i, k) = v;
      }
    }
}

// Subtracts the pressure head at the layer bottom from the geostatic stress, which must be current
// for the same heads. A geostatic stress of 37, a head of 90 and a bottom of 80 leave 27. Inactive
// cells get 0.
void SGWF2SWT7EFFSTRESS(Swt& s) {
  const ModelGlobal& g = gbl();
  for (int k = 1; k <= g.NLAY; ++k)
    for (int i = 1; i <= g.NROW; ++i)
      for (int j = 1; j <= g.NCOL; ++j) {
        if (g.IBOUND(j, i, k) == 0) {
          s.SWTEFFST(j, i, k) = 0.0f;
          continue;
        }
        const float h = static_cast<float>(g.HNEW(j, i, k));
        const float e = (s.SWTGEOST(j, i, k) - h) + g.BOTELEV(j, i, k);
        s.SWTEFFST(j, i, k) = e;
        // A stress of exactly 0 passes here. The stricter test on the centre stress is made in
        // swt_coefficients, where that stress is a divisor.
        if (e < 0.0f)
          stop_interbed(fstr("\" NEGATIVE EFFECTIVE STRESS VALUE AT (ROW,COL,LAY):\",3I5,/,\"   ABORTING...\"", i, j, k));
      }
}

void GWF2SWT7AR(int in, int grid) {
  Swt& s = SWTDATA.create();
  ModelGlobal& g = gbl();
  s.in_unit = in;
  s.plane = static_cast<std::size_t>(g.NCOL) * static_cast<std::size_t>(g.NROW);
  fput(out(), "\"SWT -- SUBSIDENCE FOR WATER-TABLE PACKAGE, VERSION 1, 05/26/06 INPUT READ FROM UNIT\",I3", in);
  const std::int64_t total = interbed_steps_of_run();
  // The stress routines take the bottom of layer k - 1 as the top of layer k, which does not hold
  // with a confining bed between the two.
  if (g.NCONFBED > 0)
    stop_interbed(fstr("1X,A,/,A", "STOPPING -- QUASI-3D confining beds cannot ", "be used with SWT"));
  read_interbed_fields(in, {&s.SWTCBCUNIT, &s.SWTNOCREC, &s.SWTNSYS, &s.SWTTHKOPT, &s.SWTVOIDOPT, &s.SWTPCSOPT, &s.SWTINDXOPT});
  Unit& o = out();
  if (s.SWTCBCUNIT > 0) fput(o, "\" CELL-BY-CELL FLOW TERMS WILL BE SAVED ON UNIT\",I3", s.SWTCBCUNIT);
  check_cbc_unit(s.SWTCBCUNIT, input_unit(in, {}, "package input"), "SWT");
  if (s.SWTNOCREC > 0)
    fput(o, "1X,I4,\" OUTPUT CONTROL RECORDS FOR RED-OD PACKAGE WILL BE READ.\"", s.SWTNOCREC);
  fput(o, "/,\"      NUMBER OF SYSTEMS OF INTERBEDS FOR WT SUBSIDENCE:\",I3", s.SWTNSYS);
  o.write_line(s.SWTTHKOPT > 0
                   ? " THICKNESS OF INTERBEDS FOR RED-OD PACKAGE WILL BE TREATED AS A FUNCTION OF SATURATED THICKNESS."
                   : " THICKNESS OF INTERBEDS FOR RED-OD PACKAGE WILL BE TREATED AS A CONSTANT.");
  o.write_line(s.SWTVOIDOPT > 0 ? " VOID RATIO FOR RED-OD PACKAGE WILL BE TREATED AS A VARIABLE."
                                : " VOID RATIO FOR RED-OD PACKAGE WILL BE TREATED AS A CONSTANT.");
  if (s.SWTPCSOPT != 0) {
    o.write_line(" ARRAYS OF OFFSET VALUES WILL BE READ AND ADDED TO INITIAL");
    o.write_line(" EFFECTIVE STRESS TO GET INITIAL PRECONSOLIDATION STRESS.");
  } else {
    o.write_line(" ARRAYS OF PRECONSOLIDATION STRESS WILL BE READ.");
  }
  if (s.SWTINDXOPT != 0) {
    o.write_line(" RECOMPRESSION AND COMPRESSION INDICIES WILL BE COMPUTED FROM");
    o.write_line(" INITIAL SPECIFIC STORAGE, VOID RATIO, AND EFFECTIVE STRESS.");
  } else {
    o.write_line(" RECOMPRESSION AND COMPRESSION INDICES WILL BE READ");
    o.write_line(" DIRECTLY INTO ARRAYS.");
  }
  if (s.SWTNSYS < 1)
    stop_interbed(fstr("1X,A,/,1X,A", "NO LAYERS WITH INTERBED STORAGE WERE SPECIFIED IN INPUT.", "SIMULATION ABORTED."));
  const InputPlace first = place_of(input_unit(in, {}, "package input"));
  // Keeps the count of 26 switches per step within 32 bits: the limit is 82,595,524 steps.
  if (total > static_cast<std::int64_t>(INT32_MAX / 26))
    stop_input(first, "SWT: the time steps of the run must be at most " + std::to_string(INT32_MAX / 26),
               std::to_string(total));
  // The 20 bytes are the five 4-byte arrays kept per system and cell: thickness, two indices,
  // compaction and void ratio. The product is formed in double so that it cannot wrap before it is
  // compared.
  if (!fits_in_memory(static_cast<double>(s.plane) * s.SWTNSYS * 20.0) ||
      static_cast<double>(s.plane) * s.SWTNSYS > static_cast<double>(INT32_MAX))
    stop_input(first, "SWT: the cells of all systems of interbeds are more than this machine can hold",
               std::to_string(s.SWTNSYS));
  s.SWTSYSLAY = Array<int>::make(s.SWTNSYS);
  fput(o, "/,\" MODEL LAYER ASSIGNMENTS FOR EACH OF\",I3,\" RED-OD SYSTEMS OF INTERBEDS:\"", s.SWTNSYS);
  {
    const std::vector<int> v = read_interbed_ints(in, s.SWTNSYS, "layers of the SWT systems");
    for (int n = 1; n <= s.SWTNSYS; ++n) s.SWTSYSLAY(n) = v[static_cast<std::size_t>(n - 1)];
    echo_interbed_layers(s.SWTSYSLAY.flat());
    // The layer numbers must pass this test before the loops below use them to index IBOUND and
    // the elevations.
    for (int n = 1; n <= s.SWTNSYS; ++n)
      if (s.SWTSYSLAY(n) < 1 || s.SWTSYSLAY(n) > g.NLAY)
        stop_interbed(fstr("/,1X,A,/,1X,A", "IMPROPER LAYER ASSIGNMENT FOR RED-OD SYSTEM OF INTERBEDS.", "ABORTING..."));
  }
  // Tested in advance because saturated_fraction divides by the layer thickness. Inactive and
  // specified-head cells are left out, as they take no part in the storage terms.
  for (int n = 1; n <= s.SWTNSYS; ++n) {
    const int k = s.SWTSYSLAY(n);
    for (int i = 1; i <= g.NROW; ++i)
      for (int j = 1; j <= g.NCOL; ++j)
        if (g.IBOUND(j, i, k) > 0 && g.BOTELEV(j, i, k - 1) - g.BOTELEV(j, i, k) <= 0.0f)
          stop_interbed(fstr("1X,A,/,\" found at (row, column, layer):\",3I5,/,A",
                             "STOPPING-- zero or negative layer thickness ", i, j, k,
                             " Check layer elevation arrays in DIS input."));
  }
  const int nc = g.NCOL, nr = g.NROW, nl = g.NLAY, ns = s.SWTNSYS;
  s.SWTLAYMARK.assign(static_cast<std::size_t>(nl), 0);
  s.SWTSATGRAV = Array<float>::make(nc, nr);
  s.SWTMSTGRAV = Array<float>::make(nc, nr);
  for (Array<float>* a : {&s.SWTPCS, &s.SWTEFFST, &s.SWTEFFSTOLD, &s.SWTCENTER, &s.SWTPCS0, &s.SWTEFFST0}) {
    *a = Array<float>::make(nc, nr, nl);
    a->fill(0.0f);
  }
  // Without offsets a single element is enough, because form_state reads this array just when the
  // option is set.
  s.SWTPCSOFF = s.SWTPCSOPT != 0 ? Array<float>::make(nc, nr, nl) : Array<float>::make(1, 1, 1);
  s.SWTPCSOFF.fill(0.0f);
  for (Array<float>* a : {&s.SWTTHICK, &s.SWTCRINDEX, &s.SWTCCINDEX, &s.SWTCOMPACT, &s.SWTVOID}) {
    *a = Array<float>::make(nc, nr, ns);
    a->fill(0.0f);
  }
  // The layer index starts at 0 here: plane 0 holds the stress on top of layer 1, from which
  // SGWF2SWT7GEOSTRESS starts its sum.
  s.SWTGEOST = Array<float>::make_bounds({1, 1, 0}, {nc, nr, nl + 1});
  s.SWTGEOST0 = Array<float>::make_bounds({1, 1, 0}, {nc, nr, nl + 1});
  s.SWTGEOST.fill(0.0f);
  s.SWTGEOST0.fill(0.0f);
  read_interbed_fields(in, {&s.SWTCTRPRT, &s.SWTCTRFMT, &s.SWTGEOPRT, &s.SWTGEOFMT, &s.SWTEFFPRT, &s.SWTEFFFMT, &s.SWTPCSPRT,
                        &s.SWTPCSFMT, &s.SWTEQVPRT, &s.SWTEQVFMT});
  const int iout = g.LISTUNIT;
  UREAD2DREAL(s.SWTGEOST.slab(0), "        GEOSTATIC STRESS", nr, nc, 1, in, iout);
  UREAD2DREAL(s.SWTMSTGRAV.flat(), "  MOIST SPECIFIC GRAVITY", nr, nc, 1, in, iout);
  UREAD2DREAL(s.SWTSATGRAV.flat(), "   SAT. SPECIFIC GRAVITY", nr, nc, 1, in, iout);
  for (int n = 1; n <= ns; ++n) {
    const int k = s.SWTSYSLAY(n);
    // Keeps the input places of the two arrays that are tested after all five reads of the system
    // are done.
    ValuePlaces thick_at, void_at;
    UREAD2DREAL(s.SWTTHICK.slab(n), " SILT AND CLAY THICKNESS", nr, nc, k, in, iout, &thick_at);
    // The same two arrays take either indices or specific storages, and the option decides the
    // label. They hold the raw input until form_state scales them.
    UREAD2DREAL(s.SWTCRINDEX.slab(n), s.SWTINDXOPT != 0 ? "ELASTIC SPECIFIC STORAGE" : "     RECOMPRESSION INDEX", nr,
                nc, k, in, iout);
    UREAD2DREAL(s.SWTCCINDEX.slab(n), s.SWTINDXOPT != 0 ? "INELAS. SPECIFIC STORAGE" : "       COMPRESSION INDEX", nr,
                nc, k, in, iout);
    UREAD2DREAL(s.SWTVOID.slab(n), "              VOID RATIO", nr, nc, k, in, iout, &void_at);
    UREAD2DREAL(s.SWTCOMPACT.slab(n), "     STARTING COMPACTION", nr, nc, k, in, iout);
    // The storage factor divides by 1 + e and grows with b: a void ratio
    // must be positive and a thickness not negative in every active cell.
    for (int i = 1; i <= nr; ++i)
      for (int j = 1; j <= nc; ++j) {
        if (g.IBOUND(j, i, k) <= 0) continue;
        const std::size_t p = static_cast<std::size_t>(i - 1) * nc + (j - 1);
        const std::string cell = "system " + std::to_string(n) + ", row " + std::to_string(i) + ", column " +
                                 std::to_string(j);
        // The negated comparison also rejects a NaN. A void ratio of 0 is refused, while a
        // thickness of 0 is allowed below and means that the cell has no interbeds.
        if (!(s.SWTVOID(j, i, n) > 0.0f))
          stop_input(void_at.at(p), "SWT void ratio of " + cell + " must be greater than 0",
                     value_text(s.SWTVOID(j, i, n)));
        if (!(s.SWTTHICK(j, i, n) >= 0.0f))
          stop_input(thick_at.at(p), "SWT interbed thickness of " + cell + " must not be negative",
                     value_text(s.SWTTHICK(j, i, n)));
      }
  }
  for (int k = 1; k <= nl; ++k)
    UREAD2DREAL(s.SWTPCSOPT != 0 ? s.SWTPCSOFF.slab(k) : s.SWTPCS.slab(k), "     PRECONSOL.   STRESS", nr, nc, k, in,
                iout);
  // After a steady first period the stresses must start from the heads which that period computes,
  // so forming the state waits until period 2. Until then the indices and preconsolidation values
  // stay as read.
  if (g.NPER >= 1 && g.SSFLAG(1) != 0) {
    o.write_line(" Calculated arrays for ZOVOD will be printed after initial steady-state stress period.");
  } else {
    form_state(s);
    print_calculated(s, false);
  }
  read_output_control(s, static_cast<std::size_t>(total));
  SGWF2SWT7SAVEPTR(grid);
}

// Makes the grid's data current on every call, even when nothing else is to be done. The state is
// formed at the start of period 2 alone, and just when the first period was steady.
void GWF2SWT7STPER(int KPER, int grid) {
  SGWF2SWT7SETPTR(grid);
  if (KPER != 2 || gbl().SSFLAG(1) == 0) return;
  Swt& s = swt();
  form_state(s);
  print_calculated(s, true);
}

void GWF2SWT7FORM(int KPER, int KSTP, int grid) {
  SGWF2SWT7SETPTR(grid);
  ModelGlobal& g = gbl();
  // A steady period has no storage terms, so the equations are left as they are.
  if (g.SSFLAG(KPER) == 1) return;
  Swt& s = swt();
  const float tled = 1.0f / bas().DELT;
  // The water table may have moved since the last call, so centres and geostatic stresses follow
  // the current heads. The stored effective stress is left alone; swt_coefficients works out the
  // current value itself from these heads.
  SGWF2SWT7CENTER(s);
  SGWF2SWT7GEOSTRESS(s);
  for (int n = 1; n <= s.SWTNSYS; ++n) {
    const int k = s.SWTSYSLAY(n);
    for (int i = 1; i <= g.NROW; ++i)
      for (int j = 1; j <= g.NCOL; ++j) {
        if (g.IBOUND(j, i, k) <= 0) continue;
        const float bot = g.BOTELEV(j, i, k), geo = s.SWTGEOST(j, i, k);
        // Scaling by 1/DELT turns the stored volumes into rates, which is what the flow equation
        // adds up.
        const Coefficients c = swt_coefficients(s, j, i, k, n, tled, KPER, KSTP);
        const float pcs = s.SWTPCS(j, i, k), eold = s.SWTEFFSTOLD(j, i, k);
        // The release is snew * sv - eold * se - pcs * (sv - se), with snew = geo + bot - h. Its
        // head part goes to the diagonal as -sv, and the rest goes to the right side with its sign
        // turned. For se = 1, sv = 5, eold = 60, pcs = 70 and snew = 80 the release is 400 - 60 -
        // 280 = 60: 10 elastic up to 70 and 50 beyond it.
        const double r = (static_cast<double>(eold) * c.se - (static_cast<double>(geo) + bot) * c.sv) +
                         static_cast<double>(pcs) * (static_cast<double>(c.sv) - c.se);
        g.RHSTERM(j, i, k) += static_cast<double>(static_cast<float>(r));
        g.DIAGCOEF(j, i, k) -= static_cast<double>(c.sv);
      }
  }
}

// Call this once per time step, after the heads are final: it adds to the compaction and moves the
// start-of-step stresses forward, so a second call would spoil the state for the next step.
void GWF2SWT7BUD(int KSTP, int KPER, int grid) {
  SGWF2SWT7SETPTR(grid);
  ModelGlobal& g = gbl();
  Swt& s = swt();
  const bool cbc = interbed_cbc_due(s.SWTCBCUNIT);
  float vin = 0.0f, vout = 0.0f, rdelt = 0.0f;
  std::span<float> buff = g.BUFF.flat();
  // In a steady period the totals and rates stay 0, but the budget row is still added, and a due
  // cell-by-cell record is written with zeros.
  if (g.SSFLAG(KPER) == 1) {
    if (cbc) std::fill(buff.begin(), buff.end(), 0.0f);
  } else {
    std::fill(buff.begin(), buff.end(), 0.0f);
    rdelt = 1.0f / bas().DELT;
    for (int n = 1; n <= s.SWTNSYS; ++n) {
      const int k = s.SWTSYSLAY(n);
      for (int i = 1; i <= g.NROW; ++i)
        for (int j = 1; j <= g.NCOL; ++j) {
          if (g.IBOUND(j, i, k) <= 0) continue;
          // With scale 1 the coefficients give volumes over the step. The rates are formed later
          // with rdelt.
          const Coefficients c = swt_coefficients(s, j, i, k, n, 1.0f, KPER, KSTP);
          const float eold = s.SWTEFFSTOLD(j, i, k), pcs = s.SWTPCS(j, i, k);
          // The same balance as in GWF2SWT7FORM, so the budget agrees with the solved equations. A
          // positive dv is water released by compaction, and a negative one is water taken up by
          // expansion.
          const float dv = static_cast<float>(c.snew * c.sv - static_cast<double>(eold) * c.se -
                                              static_cast<double>(pcs) * (static_cast<double>(c.sv) - c.se));
          const float db = dv / (g.DELC(i) * g.DELR(j));
          s.SWTCOMPACT(j, i, n) += db;
          if (s.SWTVOIDOPT > 0) {
            const float b = s.SWTTHICK(j, i, n);
            // The strain is negative in compaction; a bed of zero thickness gets 0, which avoids
            // the division.
            const float eps = b > 0.0f ? db / (0.0f - b) : 0.0f;
            // Keeps the volume of solids, thickness / (1 + void ratio), unchanged. A bed of 10
            // with void ratio 1 that compacts by 0.1 has a strain of -0.01, a new void ratio of
            // 0.98 and a new thickness of 9.9, and 9.9 / 1.98 is still 5.
            s.SWTVOID(j, i, n) = eps + s.SWTVOID(j, i, n) * (1.0f + eps);
            s.SWTTHICK(j, i, n) = b * (1.0f + eps);
          }
          // Systems in the same layer add up in one cell, which is why the buffer is cleared
          // before the loop.
          if (cbc) g.BUFF(j, i, k) += dv * rdelt;
          if (dv >= 0.0f)
            vin += dv;
          else
            vout -= dv;
        }
    }
  }
  if (cbc) write_interbed_cbc(s.SWTCBCUNIT, KSTP, KPER, kBudgetText, buff);
  append_budget_row(kBudgetText, vin * rdelt, vout * rdelt, vin, vout);
  // This must follow the storage loop, which still needs the stresses from the start of the step.
  // It also runs in steady periods, so a negative effective stress can stop the run there too.
  stresses_from_heads(s);
  for (int k = 1; k <= g.NLAY; ++k)
    for (int i = 1; i <= g.NROW; ++i)
      for (int j = 1; j <= g.NCOL; ++j) {
        if (g.IBOUND(j, i, k) <= 0) continue;
        // The preconsolidation stress can rise but not fall. After loading to 85 and unloading to
        // 75 it stays at 85, and the response below 85 is elastic.
        s.SWTPCS(j, i, k) = std::max(s.SWTPCS(j, i, k), s.SWTEFFST(j, i, k));
        s.SWTEFFSTOLD(j, i, k) = s.SWTEFFST(j, i, k);
      }
}

void GWF2SWT7OUT(int KSTP, int KPER, int grid) {
  SGWF2SWT7SETPTR(grid);
  ModelGlobal& g = gbl();
  Swt& s = swt();
  // Turns period and step into one index over the whole run: an offset of 10 for the period makes
  // its step 3 entry 13 of the switch table.
  const int step = s.SWTSTEPOFF(KPER) + KSTP;
  // Output n has its print switch at 2n - 1 and its save switch at 2n, so output 3 uses switches 5
  // and 6.
  auto pr = [&](int n) { return s.switch_on(2 * n - 1, step); };
  auto sv = [&](int n) { return s.switch_on(2 * n, step); };
  // The printed heading and the saved record take separate numbers, because arrays of a system are
  // printed under their layer but saved under their system number.
  auto emit = [&](int n, std::span<const float> a, const char* label, int title, int record) {
    if (pr(n)) print_interbed_array(a, label, KSTP, KPER, title, s.SWTPRTFMT[static_cast<std::size_t>(n - 1)]);
    if (sv(n)) save_interbed_array(a, label, KSTP, KPER, record, s.SWTSAVUNIT[static_cast<std::size_t>(n - 1)]);
  };
  // BUFF is working space for several outputs in turn, so an output has to be written before the
  // next one refills it.
  std::span<float> buff = g.BUFF.flat();
  const std::size_t np = s.plane;
  auto blayer = [&](int k) { return buff.subspan(static_cast<std::size_t>(k - 1) * np, np); };
  if (pr(1) || sv(1)) {
    std::span<float> b1 = blayer(1);
    std::fill(b1.begin(), b1.end(), 0.0f);
    // The sum runs over all systems, whatever layer they lie in, so it gives the total at the
    // surface in one plane.
    for (int n = 1; n <= s.SWTNSYS; ++n) {
      const std::span<const float> c = s.SWTCOMPACT.slab(n);
      for (std::size_t p = 0; p < np; ++p) b1[p] += c[p];
    }
    if (pr(1)) {
      out().write_line(" The following subsidence array is the sum");
      out().write_line(" of compaction values for all systems of interbeds:");
    }
    emit(1, b1, "      SUBSIDENCE", 1, 1);
  }
  auto per_system = [&](int n_out, const Array<float>& a, const char* label) {
    if (!pr(n_out) && !sv(n_out)) return;
    for (int n = 1; n <= s.SWTNSYS; ++n) {
      if (pr(n_out)) fput(out(), "/,1X,\" SYSTEM\",I4,\" OF ZOVOD INTERBEDS:\"", n);
      emit(n_out, a.slab(n), label, s.SWTSYSLAY(n), n);
    }
  };
  per_system(3, s.SWTCOMPACT, "SYSTM COMPACTION");
  if (pr(2) || sv(2) || pr(4) || sv(4)) {
    // Marks the layers that hold at least one system. Layer compaction is written for those alone,
    // while displacement is written for all layers.
    std::fill(s.SWTLAYMARK.begin(), s.SWTLAYMARK.end(), 0);
    std::fill(buff.begin(), buff.end(), 0.0f);
    for (int n = 1; n <= s.SWTNSYS; ++n) {
      const int k = s.SWTSYSLAY(n);
      s.SWTLAYMARK[static_cast<std::size_t>(k - 1)] = 1;
      std::span<float> bl = blayer(k);
      const std::span<const float> c = s.SWTCOMPACT.slab(n);
      for (std::size_t p = 0; p < np; ++p) bl[p] += c[p];
    }
    const int nl = g.NLAY;
    // Layer compaction has to be written before the displacement step, which changes the same
    // buffer in place.
    if (pr(2))
      for (int k = 1; k <= nl; ++k)
        if (s.SWTLAYMARK[static_cast<std::size_t>(k - 1)])
          print_interbed_array(blayer(k), "LAYER COMPACTION", KSTP, KPER, k, s.SWTPRTFMT[1]);
    if (sv(2))
      for (int k = 1; k <= nl; ++k)
        if (s.SWTLAYMARK[static_cast<std::size_t>(k - 1)])
          save_interbed_array(blayer(k), "LAYER COMPACTION", KSTP, KPER, k, s.SWTSAVUNIT[1]);
    if (pr(4) || sv(4)) {
      // Works upwards so that the layer below already holds its full sum. Compactions of 0.1, 0.2
      // and 0.3 from top to bottom become displacements of 0.6, 0.5 and 0.3.
      for (int k = nl - 1; k >= 1; --k) {
        std::span<float> a = blayer(k);
        const std::span<const float> below = blayer(k + 1);
        for (std::size_t p = 0; p < np; ++p) a[p] += below[p];
      }
      if (pr(4))
        for (int k = 1; k <= nl; ++k) print_interbed_array(blayer(k), "  Z DISPLACEMENT", KSTP, KPER, k, s.SWTPRTFMT[3]);
      if (sv(4))
        for (int k = 1; k <= nl; ++k) save_interbed_array(blayer(k), "  Z DISPLACEMENT", KSTP, KPER, k, s.SWTSAVUNIT[3]);
    }
  }
  auto per_layer = [&](int n_out, const Array<float>& a, const Array<float>* ref, const char* label) {
    if (!pr(n_out) && !sv(n_out)) return;
    for (int k = 1; k <= g.NLAY; ++k) {
      std::span<const float> v = a.slab(k);
      // With a reference array the difference is formed in BUFF and written from there; without
      // one the model array is written directly. Reusing BUFF is possible here because the
      // displacements are already out.
      if (ref) {
        std::span<float> d = blayer(k);
        const std::span<const float> r = ref->slab(k);
        for (std::size_t p = 0; p < np; ++p) d[p] = v[p] - r[p];
        v = d;
      }
      emit(n_out, v, label, k, k);
    }
  };
  per_layer(5, s.SWTPCS, nullptr, "PRECONSOL STRESS");
  per_layer(6, s.SWTPCS, &s.SWTPCS0, "CHANGE IN PCSTRS");
  per_layer(7, s.SWTGEOST, nullptr, "GEOSTATIC STRESS");
  per_layer(8, s.SWTGEOST, &s.SWTGEOST0, "CHANGE IN G-STRS");
  per_layer(9, s.SWTEFFST, nullptr, "EFFECTIVE STRESS");
  per_layer(10, s.SWTEFFST, &s.SWTEFFST0, "CHANGE IN EFF-ST");
  per_system(11, s.SWTVOID, "      VOID RATIO");
  per_system(12, s.SWTTHICK, "       THICKNESS");
  per_layer(13, s.SWTCENTER, nullptr, "CENTER ELEVATION");
}

void GWF2SWT7DEALLOC(int grid) { SWTDATA.release(grid); }

}  // namespace pel
