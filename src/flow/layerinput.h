// Input shared by the layer-property packages (LPF, UPW): the definitions of
// their array parameters with the checks of their types, and one property
// array of a layer, read under an array control record or built from the
// parameters of its type.
#pragma once

#include <span>
#include <string_view>

#include "util/array.h"

namespace pel {

class Unit;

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

// One property array of layer K into `slice`: read directly, or, when
// `by_params`, built from the parameters of `type` under the print code read
// first (kept in `print_code`) and, unless `noparcheck`, checked to cover
// every active cell.  `check_values` rejects values that are not finite.
void read_layer_property(std::span<float> slice, int& print_code, bool by_params, std::string_view type,
                         std::string_view label, int K, int in, Unit& u, bool noparcheck, bool check_values);

}  // namespace pel
