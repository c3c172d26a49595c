// Input shared by the layer-property packages (LPF, UPW): line 1 (budget
// unit, dry head, parameter count and options), the layer flags with their
// echo and renumbering, the definitions of their array parameters with the
// checks of their types, and one property array of a layer, read under an
// array control record or built from the parameters of its type.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/array.h"

namespace pel {

class LayerValueChecks;
class Unit;
class ValuePlaces;
struct InputPlace;
class WordReader;
struct BasicData;
struct ModelGlobal;

// Labels of the property arrays in the listing file.
inline constexpr const char* kLabelHK = "   HYD. COND. ALONG ROWS";
inline constexpr const char* kLabelHANI = "  HORIZ. ANI. (COL./ROW)";
inline constexpr const char* kLabelVK = "     VERTICAL HYD. COND.";
inline constexpr const char* kLabelVANI = " HORIZ. TO VERTICAL ANI.";
inline constexpr const char* kLabelVKCB = "QUASI3D VERT. HYD. COND.";
// Not a listing label: what a layer's vertical conductivity is made from
// when its VANI is read (HK over VANI), named in a stop that shows its HK.
inline constexpr const char* kLabelHKOverVANI = "HYD. COND. ALONG ROWS over HORIZ. TO VERTICAL ANI.";
inline constexpr const char* kLabelSS = "        SPECIFIC STORAGE";
inline constexpr const char* kLabelSC = "     STORAGE COEFFICIENT";
inline constexpr const char* kLabelSY = "          SPECIFIC YIELD";

// ---- line 1 -------------------------------------------------------------------------

// An option word of line 1: its echo (lines as fstr makes them) and the flag
// it sets to 1 (none when null).
struct LayerOption {
  std::string_view word;
  std::string echo;
  int* flag = nullptr;
};

// What line 1 gave besides the package's own fields.
struct LayerLine1 {
  int cbcunit = 0;
  int np = 0;             // named parameters, 0 when none
  bool noparcheck = false;
};

// Line 1 from unit `in` (comment lines first): the budget unit, DRYHEAD into
// `bs`, the parameter count and `extra` integers after it (`extra_ints`, the
// package's own fields), then the check that DRYHEAD is finite, the echo of
// the budget unit and its check as `pkg`'s, with `echo_dryhead` the head of
// dry cells, the parameter count, and each option word in the order given:
// NOPARCHECK, or one of `options` (other words are passed over).
LayerLine1 read_layer_line1(BasicData& bs, Unit& u, int in, int iout, std::string_view pkg,
                            std::span<int* const> extra_ints, bool echo_dryhead,
                            const std::vector<LayerOption>& options);

// ---- layer flags --------------------------------------------------------------------

// The package's arrays of the layer flags, allocated (NLAY) by the reader,
// and the marks of the layers confined by THICKSTRT.
struct LayerFlags {
  Array<int>& LAYTYP;
  Array<int>& LAYAVG;
  Array<float>& CHANI;
  Array<int>& LAYVKA;
  Array<int>& LAYWET;
  Array<int>& THICKSTRT;
};
// How a package reads its flags.
struct LayerFlagRules {
  const char* flags_heading;           // format of the heading of the flags' echo
  const char* interpretation_heading;  // format of the heading of their interpretation
  bool negative_convertible;           // a negative LAYTYP (without THICKSTRT) is convertible
  bool thickstrt;                      // the THICKSTRT option is on
  const char* no_wetting = nullptr;    // when set, the text of the stop for a layer with LAYWET not 0
};
// The numbers the flags were renumbered to.
struct LayerFlagCounts {
  int convertible = 0;  // convertible layers
  int hani = 0;         // layers with HANI arrays (CHANI not above 0)
  int wettable = 0;     // wettable layers
};

// One record of a flag per layer (LAYTYP, LAYWET, LTHUF, ...) from `u` into
// `flags`; returns the place of its last line, for the messages of the
// flags' checks.
InputPlace read_flag_record(Unit& u, std::span<int> flags);

// A wettable layer must be convertible: the stop for layer K, whose wetting
// flag (`wet`: LAYWET, LAYWT) is not 0 while its type flag (`type`: LAYTYP,
// LTHUF) is 0, with the place of the wetting flags.
[[noreturn]] void stop_wettable_confined(int K, std::string_view wet, std::string_view type, const InputPlace& where);

// The five flag records (LAYTYP, LAYAVG, CHANI, LAYVKA, LAYWET) from `u`, their
// echo, the thickness and storage flags of `g` (head-dependent for
// convertible layers), the layers THICKSTRT confines and the interpretation:
// convertible layers, HANI layers (CHANI = -slice) and wettable layers
// numbered from 1.  A CHANI that is not finite, LAYAVG outside 0 to 2 and a
// wettable confined layer stop the run.
LayerFlagCounts read_layer_flags(const LayerFlags& f, const LayerFlagRules& rules, ModelGlobal& g, Unit& u);

// ---- parameters and property arrays ---------------------------------------------------

// Which parameter types a file defines.
struct ParamKinds {
  bool hk = false, hani = false, vk = false, vani = false, ss = false, sy = false, vkcb = false;
};

// Reads `np` parameter definitions (types HK, HANI, VK, VANI, SS, SY,
// VKCB) from unit `in`, under the heading " PARAMETERS DEFINED IN THE <pkg>
// PACKAGE".  A HANI parameter while a layer has CHANI > 0, a VK (VANI)
// parameter with a cluster in a layer whose LAYVKA is not 0 (is 0) and any
// other type stop the run; `routine` and `check_routine` are named in those
// messages.
ParamKinds read_layer_parameters(const Array<float>& chani, const Array<int>& layvka, int np, int in, int iout,
                                 const Unit& u, std::string_view pkg, std::string_view routine,
                                 std::string_view check_routine);

// The largest of a layer-flag array renumbered 1..n (LAYTYP, LAYWET, LTHUF,
// LAYWT): how many layers an array indexed through the flags needs.
int flag_slices(const Array<int>& flags);

// The wetting controls record (factor, iteration interval, IHDWET), read
// free-form and echoed each on a line of its own.  An interval below 1
// counts as 1; a factor that is not a finite number (it scales the heads of
// wetted cells) stops the run with `factor_name` in the message.
void read_wetting_controls(Unit& u, float& factor, int& interval, int& ihdwet, std::string_view factor_name);

// One array of layer K read directly from unit `in` into `slice`, under
// `label`: with `checks`, its values are added there (`to_below` as
// below), and with `keep` the places of its values are kept there.
void read_layer_array(std::span<float> slice, std::string_view label, int K, int in, LayerValueChecks* checks,
                      bool to_below = false, ValuePlaces* keep = nullptr);

// One property array of layer K into `slice`: read directly, or, when
// `by_params`, built from the parameters of `type` under the print code read
// first (kept in `print_code`) and, unless `noparcheck`, checked to cover
// every active cell.  With `checks`, its values are added there, to be
// checked (finite, not negative) in the cells the run can use; `to_below`
// when they join layer K to layer K + 1.  With `keep`, the places of its
// values are kept there (an array built from parameters: the line of its
// print code), for a later message about a term made from them.
void read_layer_property(std::span<float> slice, int& print_code, bool by_params, std::string_view type,
                         std::string_view label, int K, int in, Unit& u, bool noparcheck, LayerValueChecks* checks,
                         bool to_below = false, ValuePlaces* keep = nullptr);

}  // namespace pel
