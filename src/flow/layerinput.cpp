// Line 1, layer flags, parameter definitions and per-layer property arrays
// of the layer-property packages.
#include "flow/layerinput.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "basic/global.h"
#include "flow/layercheck.h"
#include "util/arrayread.h"
#include "basic/cbcstep.h"
#include "util/fformat.h"
#include "basic/params.h"
#include "util/record.h"
#include "util/stop.h"
#include "util/units.h"
#include "util/words.h"

namespace pel {

// The fields are consumed strictly in file order before anything is echoed, so a bad dry head
// stops the run with no echo of the line. Results go to three places: DRYHEAD into `bs`, the
// package's own integers and option flags through the pointers passed in, and the rest into the
// returned record.
LayerLine1 read_layer_line1(BasicData& bs, Unit& u, int in, int iout, std::string_view pkg,
                            std::span<int* const> extra_ints, bool echo_dryhead,
                            const std::vector<LayerOption>& options) {
  Unit& out = grid_listing();
  std::string line;
  USKIPCOMMENTS(in, iout, line);
  WordReader w(line, in, iout);
  LayerLine1 r;
  r.cbcunit = w.next_int();
  bs.DRYHEAD = w.next_real();
  r.np = w.next_int();
  // These must be taken before the option loop. A number left unread would reach that loop as a
  // word, match no option and be dropped without a message.
  for (int* x : extra_ints) *x = w.next_int();
  // The head of dry cells is written to the head output: it must be a number.
  if (!std::isfinite(bs.DRYHEAD))
    stop_input(w.place(), "the head of dry cells (DRYHEAD) must be a finite number", value_text(bs.DRYHEAD));
  if (r.cbcunit < 0)
    fput(out, "1X,\"CONSTANT-HEAD CELL-BY-CELL FLOWS WILL BE PRINTED\",\" WHEN ICBCFL IS NOT 0\"");
  else if (r.cbcunit > 0)
    fput(out, "1X,\"CELL-BY-CELL FLOWS WILL BE SAVED ON UNIT \",I4", r.cbcunit);
  check_cbc_unit(r.cbcunit, u, pkg);
  if (echo_dryhead) fput(out, "1X,\"HEAD AT CELLS THAT CONVERT TO DRY=\",1P,G13.5", bs.DRYHEAD);
  if (r.np > 0) {
    fput(out, "1X,I5,\" Named Parameters     \"", r.np);
  } else {
    // A negative count is folded to 0, so callers can loop up to `np` without a test of their own.
    r.np = 0;
    fput(out, "A", " No named parameters");
  }
  // Options may come in any order, and a repeated word is simply echoed again. The loop ends at
  // the first empty word, the end of the line.
  for (;;) {
    const std::string_view word = w.next_upper();
    if (word.empty()) break;
    if (word == "NOPARCHECK") {
      r.noparcheck = true;
      fput(out, "1X,\"NOPARCHECK  OPTION:\",/,1X,\"For data defined by parameters, do not check to see if \","
                "\"parameters define data at all cells\"");
      continue;
    }
    // The input word is upper-cased and compared whole, so the words in `options` must be given in
    // capitals and in full.
    const auto o = std::find_if(options.begin(), options.end(), [&](const LayerOption& x) { return x.word == word; });
    if (o == options.end()) continue;
    // A flag is set here but not cleared when its word is absent, so the caller must have it at 0
    // beforehand.
    if (o->flag) *o->flag = 1;
    fwrite_unit(out, o->echo);
  }
  return r;
}

// The length of `flags` sets how many values are read. The place is taken between the read and
// finish(), while the unit still stands at the line that gave the last value.
InputPlace read_flag_record(Unit& u, std::span<int> flags) {
  RecordReader r(u, true, "");
  r.read(flags);
  InputPlace at = place_of(u);
  r.finish();
  return at;
}

void stop_wettable_confined(int K, std::string_view wet, std::string_view type, const InputPlace& where) {
  const std::string w(wet), t(type);
  stop_with_text_at(grid_listing(),
                    " " + w + " is not 0 and " + t + " is 0 for layer: " + std::to_string(K) + "\n " + w +
                        " must be 0 if " + t + " is 0\n",
                    where);
}

// Works in passes whose order matters: read all records, echo the values as entered, turn
// THICKSTRT layers into confined ones, then renumber. The renumbering overwrites the input flags
// with slice numbers, so any step that needs the entered values must come before it. With
// negative_convertible set, LAYTYP 1, 0, -1, 3 becomes 1, 0, 2, 3; with THICKSTRT also on it
// becomes 1, 0, 0, 2 and layer 3 is marked in f.THICKSTRT.
LayerFlagCounts read_layer_flags(const LayerFlags& f, const LayerFlagRules& rules, ModelGlobal& g, Unit& u) {
  Unit& out = grid_listing();
  const int nlay = g.NLAY;
  f.LAYTYP = Array<int>::make(nlay);
  f.LAYAVG = Array<int>::make(nlay);
  f.CHANI = Array<float>::make(nlay);
  f.LAYVKA = Array<int>::make(nlay);
  f.LAYWET = Array<int>::make(nlay);
  f.THICKSTRT = Array<int>::make(nlay);
  read_flag_record(u, f.LAYTYP.flat());
  const InputPlace avg_place = read_flag_record(u, f.LAYAVG.flat());
  {
    RecordReader r(u, true, "");
    r.read(f.CHANI.flat());
    const InputPlace chani_place = place_of(u);
    r.finish();
    // The anisotropy multiplies transmissivities: a value that is not a
    // number would reach every conductance of the layer.
    for (int k = 1; k <= nlay; ++k)
      if (!std::isfinite(f.CHANI(k)))
        stop_input(chani_place, "CHANI of layer " + std::to_string(k) + " must be a finite number",
                   value_text(f.CHANI(k)));
  }
  read_flag_record(u, f.LAYVKA.flat());
  const InputPlace wet_place = read_flag_record(u, f.LAYWET.flat());

  // The rule decides what a negative LAYTYP means; 0 is confined under both settings.
  const auto convertible = [&](int laytyp) { return rules.negative_convertible ? laytyp != 0 : laytyp > 0; };
  fput(out, rules.flags_heading);
  for (int k = 1; k <= nlay; ++k) {
    fput(out, "1X,I4,2I14,1P,E14.3,2I14", k, f.LAYTYP(k), f.LAYAVG(k), f.CHANI(k), f.LAYVKA(k), f.LAYWET(k));
    g.LAYTHKVAR(k) = g.LAYSTOVAR(k) = convertible(f.LAYTYP(k)) ? 1 : 0;
  }
  // A negative LAYTYP must be set to 0 before the numbering below, or the layer would be given a
  // slice of its own. The thickness and storage flags set from the entered value in the loop above
  // are taken back as well.
  for (int k = 1; k <= nlay; ++k) {
    f.THICKSTRT(k) = 0;
    if (f.LAYTYP(k) < 0 && rules.thickstrt) {
      f.THICKSTRT(k) = 1;
      f.LAYTYP(k) = 0;
      g.LAYTHKVAR(k) = g.LAYSTOVAR(k) = 0;
      fput(out, "1X,\"Layer\",I5,\" is confined because LAYTYP<0 and THICKSTRT option is active\"", k);
    }
  }

  fput(out, rules.interpretation_heading);
  LayerFlagCounts n;
  for (int k = 1; k <= nlay; ++k) {
    // The test reads the entered value and the assignment replaces it with the slice number, so
    // this can be done only once per layer.
    if (convertible(f.LAYTYP(k))) f.LAYTYP(k) = ++n.convertible;
    const bool constant_anisotropy = f.CHANI(k) > 0.0f;
    // The test above is made before this overwrite. CHANI 1.0, 0.0, -5.0 becomes 1.0, -1.0, -2.0:
    // a positive value stays the layer's anisotropy, and a negative one gives the HANI slice once
    // its sign is dropped.
    if (!constant_anisotropy) f.CHANI(k) = -static_cast<float>(++n.hani);
    if (f.LAYWET(k) != 0) {
      if (rules.no_wetting) stop_with_text_at(out, rules.no_wetting, wet_place);
      // LAYTYP is already settled here, so a layer that THICKSTRT confined counts as 0 and cannot
      // be wettable either.
      if (f.LAYTYP(k) == 0) stop_wettable_confined(k, "LAYWET", "LAYTYP", wet_place);
      f.LAYWET(k) = ++n.wettable;
    }
    // This range check must stay ahead of the lookup in kAvg, which has entries for 0 to 2 only.
    if (f.LAYAVG(k) < 0 || f.LAYAVG(k) > 2)
      stop_with_text_at(out, fstr("1X,I8,\" IS AN INVALID LAYAVG VALUE -- MUST BE 0, 1, or 2\"", f.LAYAVG(k)),
                        avg_place);
    static constexpr const char* kAvg[3] = {"      HARMONIC", "   LOGARITHMIC", "     LOG-ARITH"};
    // Both forms are cut to 14 characters below, which drops the line end and keeps the columns of
    // the table aligned.
    const std::string chani = constant_anisotropy ? fstr("1P,E14.3", f.CHANI(k)) : std::string("      VARIABLE\n");
    fput(out, "1X,I4,5A", k, f.LAYTYP(k) > 0 ? "   CONVERTIBLE" : "      CONFINED", kAvg[f.LAYAVG(k)],
         std::string_view(chani).substr(0, 14), f.LAYVKA(k) != 0 ? "    ANISOTROPY" : "    VERTICAL K",
         f.LAYWET(k) != 0 ? "      WETTABLE" : "  NON-WETTABLE");
  }
  return n;
}

namespace {

// Walks the clusters of the parameter in `slot`, from the first to the last index held in
// PARAMLOC, and stops at the first one in a layer of the wrong kind.
void check_vk_clusters(const Array<int>& layvka, int slot, std::string_view type, std::string_view check_routine) {
  const ParamData& pd = par();
  Unit& out = grid_listing();
  const bool vk = type == "VK";
  for (int c = pd.PARAMLOC(1, slot); c <= pd.PARAMLOC(2, slot); ++c) {
    const int L = pd.CLUSTERS(1, c);
    if (L < 1 || static_cast<std::size_t>(L) > layvka.size()) continue;  // the cluster reader checks the layer
    // Passes when type and flag agree: VK with LAYVKA 0 gives true == true, VANI with LAYVKA 1
    // gives false == false. VK with LAYVKA 1 gives true == false and goes on to the stop.
    if (vk == (layvka(L) == 0)) continue;
    std::string text =
        fstr("/,1X,\"LAYVKA entered for layer \",I3,\" is: \",I3,\"; however,\",\" layer \",I3,\" is\",/,"
             "\" listed in a cluster for parameter \"\"\",A,\"\"\" of type \",A,\" and\"",
             L, layvka(L), L, fixed_width(pd.PARAMNAME(slot), 10), std::string(type));
    if (vk)
      text += fstr("1X,\"parameters of type VK can apply only to layers for which\",/,"
                   "\" LAYVKA is specified as zero -- STOP EXECUTION (\",A,\")\"",
                   std::string(check_routine));
    else
      text += fstr("1X,\"parameters of type VANI can apply only to layers for which\",/,"
                   "\" LAYVKA is not specified as zero -- STOP EXECUTION\",\" (\",A,\")\"",
                   std::string(check_routine));
    stop_with_text(out, text);
  }
}

}  // namespace

// Needs CHANI and LAYVKA already read, since definitions are checked against them as they come in.
// The kinds returned later decide, per type, whether a layer's array is built from parameters or
// read directly.
ParamKinds read_layer_parameters(const Array<float>& chani, const Array<int>& layvka, int np, int in, int iout,
                                 const Unit& u, std::string_view pkg, std::string_view routine,
                                 std::string_view check_routine) {
  Unit& out = grid_listing();
  ParamKinds kinds;
  if (np > 0) fput(out, "/,\" PARAMETERS DEFINED IN THE \",A,\" PACKAGE\"", std::string(pkg));
  for (int n = 0; n < np; ++n) {
    int slot = 0;
    std::string type;
    UPARARRRP(in, iout, slot, 1, type, 0, -1);
    if (type == "HK") {
      kinds.hk = true;
    } else if (type == "HANI") {
      // After renumbering, layers with HANI arrays hold negative values, so a positive one marks a
      // layer with constant anisotropy. One such layer is enough to stop the run.
      for (const float c : chani.flat())
        if (c > 0.0f)
          stop_with_text(out, fstr("/,\" ERROR: WHEN A HANI PARAMETER IS USED, CHANI FOR ALL LAYERS\",/,"
                                   "\" MUST BE LESS THAN OR EQUAL TO 0.0 -- STOP EXECUTION\",\" (\",A,\")\"",
                                   std::string(routine)));
      kinds.hani = true;
    } else if (type == "VK") {
      check_vk_clusters(layvka, slot, type, check_routine);
      kinds.vk = true;
    } else if (type == "VANI") {
      check_vk_clusters(layvka, slot, type, check_routine);
      kinds.vani = true;
    } else if (type == "SS") {
      kinds.ss = true;
    } else if (type == "SY") {
      kinds.sy = true;
    } else if (type == "VKCB") {
      kinds.vkcb = true;
    } else {
      stop_with_text(out, " Invalid parameter type for " + std::string(pkg) + " Package\n" +
                              fstr("1X,A", " at " + place_text(place_of(u)) + ": parameter type " + type));
    }
  }
  return kinds;
}

// Starting from 0 makes the result 0 for an empty array or one without a flagged layer; flags 1,
// 0, 2 give 2.
int flag_slices(const Array<int>& flags) {
  int n = 0;
  for (const int v : flags.flat()) n = std::max(n, v);
  return n;
}

void read_wetting_controls(Unit& u, float& factor, int& interval, int& ihdwet, std::string_view factor_name) {
  Unit& out = grid_listing();
  InputPlace at;
  {
    RecordReader r(u, true, "");
    r.read(factor);
    r.read(interval);
    r.read(ihdwet);
    at = place_of(u);
    r.finish();
  }
  // The interval is used as a divisor when the iterations that try wetting are picked (STEPITER %
  // WETINTERVAL), so 0 must not get through.
  if (interval <= 0) interval = 1;
  out.write_line(" WETTING FACTOR= " + value_text(factor));
  out.write_line(" WETTING ITERATION INTERVAL= " + std::to_string(interval));
  out.write_line(" IHDWET= " + std::to_string(ihdwet));
  // Checked after the echo, so the listing already shows all three controls when the run stops.
  if (!std::isfinite(factor)) stop_input(at, std::string(factor_name) + " must be a finite number", value_text(factor));
}

void read_layer_array(std::span<float> slice, std::string_view label, int K, int in, LayerValueChecks* checks,
                      bool to_below, ValuePlaces* keep) {
  const ModelGlobal& g = gbl();
  ValuePlaces where;
  UREAD2DREAL(slice, label, g.NROW, g.NCOL, K, in, g.LISTUNIT, &where);
  if (checks) checks->add(where, slice, label, K, to_below);
  // Must come last: the move leaves `where` without usable contents, and the checks above still
  // need it.
  if (keep) *keep = std::move(where);
}

// When the array is read directly, `print_code` keeps the value it had. Otherwise the record holds
// only the print code, and the values come from the parameter definitions read earlier.
void read_layer_property(std::span<float> slice, int& print_code, bool by_params, std::string_view type,
                         std::string_view label, int K, int in, Unit& u, bool noparcheck, LayerValueChecks* checks,
                         bool to_below, ValuePlaces* keep) {
  ModelGlobal& g = gbl();
  Unit& out = grid_listing();
  if (!by_params) {
    read_layer_array(slice, label, K, in, checks, to_below, keep);
    return;
  }
  int code = 0;
  {
    RecordReader r(u, true, "");
    r.read(code);
    r.finish();
  }
  print_code = code;
  fput(out, "1X,/,1X,A,\" FOR LAYER\",I4,\" WILL BE DEFINED BY PARAMETERS\",/,1X,\"(PRINT FLAG=\",I4,\")\"", label, K,
       code);
  // A layer no parameter of the type covers (with NOPARCHECK) keeps 0.
  std::fill(slice.begin(), slice.end(), 0.0f);
  UPARARRLAYER(slice, g.NCOL, g.NROW, K, type, g.LISTUNIT, label, code);
  // Coverage is judged by IBOUND as it stands now. For LPF that is before node elimination, so a
  // cell that would be eliminated later must still be covered. With NOPARCHECK, uncovered cells go
  // on with the value 0.
  if (!noparcheck) UPARARRCK(g.BUFF.flat(), g.IBOUND, g.LISTUNIT, K, g.NCOL, g.NLAY, g.NROW, type);
  ValuePlaces where;
  where.reset(place_of(u));
  if (checks) checks->add(where, slice, label, K, to_below);
  if (keep) *keep = std::move(where);
}

}  // namespace pel
