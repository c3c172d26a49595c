// One numeric input field converted under the rules of the format notation.
#pragma once

#include <cstdint>
#include <string_view>

namespace pel {

// The input rules of the notation applied to one field (no format context).
// `implied_decimals` is d of Fw.d, `scale` the kP factor in force, `blank_zero`
// the BZ mode.  They return false when the field is not a valid number of its
// kind or is out of range of the target type.
bool parse_int_field(std::string_view field, std::int64_t& v, bool blank_zero = false);
bool parse_int_field(std::string_view field, std::int32_t& v, bool blank_zero = false);
bool parse_real_field(std::string_view field, double& v, int implied_decimals = 0, int scale = 0,
                      bool blank_zero = false);
bool parse_real_field(std::string_view field, float& v, int implied_decimals = 0, int scale = 0,
                      bool blank_zero = false);

}  // namespace pel
