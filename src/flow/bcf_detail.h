// Helpers shared by the block-centred flow sources (not part of the
// package's interface).
#pragma once

#include <string_view>

namespace pel::bcf_detail {

// The labels of the layer arrays.
constexpr std::string_view kPrimaryLabel = "    PRIMARY STORAGE COEF";
constexpr std::string_view kHkLabel = "   HYD. COND. ALONG ROWS";
constexpr std::string_view kTranLabel = "    TRANSMIS. ALONG ROWS";
constexpr std::string_view kVcontLabel = "VERT HYD COND /THICKNESS";
constexpr std::string_view kSecondaryLabel = "  SECONDARY STORAGE COEF";

inline bool convertible_thickness(int laycon) { return laycon == 1 || laycon == 3; }
inline bool convertible_storage(int laycon) { return laycon == 2 || laycon == 3; }

}  // namespace pel::bcf_detail
