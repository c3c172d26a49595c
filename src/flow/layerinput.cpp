// Parameter definitions and per-layer property arrays of the layer-property
// packages.
#include "flow/layerinput.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "basic/global.h"
#include "flow/layercheck.h"
#include "util/arrayread.h"
#include "util/fformat.h"
#include "util/params.h"
#include "util/record.h"
#include "util/stop.h"
#include "util/units.h"
#include "util/words.h"

namespace pel {

namespace {

void check_vk_clusters(const Array<int>& layvka, int slot, std::string_view type, std::string_view check_routine) {
  const ParamData& pd = par();
  Unit& out = grid_listing();
  const bool vk = type == "VK";
  for (int c = pd.PARAMLOC(1, slot); c <= pd.PARAMLOC(2, slot); ++c) {
    const int L = pd.CLUSTERS(1, c);
    if (L < 1 || static_cast<std::size_t>(L) > layvka.size()) continue;  // the cluster reader checks the layer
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
  if (interval <= 0) interval = 1;
  out.write_line(" WETTING FACTOR= " + value_text(factor));
  out.write_line(" WETTING ITERATION INTERVAL= " + std::to_string(interval));
  out.write_line(" IHDWET= " + std::to_string(ihdwet));
  if (!std::isfinite(factor)) stop_input(at, std::string(factor_name) + " must be a finite number", value_text(factor));
}

void read_layer_property(std::span<float> slice, int& print_code, bool by_params, std::string_view type,
                         std::string_view label, int K, int in, Unit& u, bool noparcheck, bool check_values) {
  ModelGlobal& g = gbl();
  Unit& out = grid_listing();
  if (!by_params) {
    ValuePlaces where;
    UREAD2DREAL(slice, label, g.NROW, g.NCOL, K, in, g.LISTUNIT, &where);
    if (check_values) check_layer_values(where, slice, label, K, g.NCOL);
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
  if (!noparcheck) UPARARRCK(g.BUFF.flat(), g.IBOUND, g.LISTUNIT, K, g.NCOL, g.NLAY, g.NROW, type);
  if (check_values) {
    ValuePlaces where;
    where.reset(place_of(u));
    check_layer_values(where, slice, label, K, g.NCOL);
  }
}

}  // namespace pel
