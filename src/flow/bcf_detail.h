// Helpers shared by the block-centred flow sources (not part of the
// package's interface).
#pragma once

namespace pel::bcf_detail {

inline bool convertible_thickness(int laycon) { return laycon == 1 || laycon == 3; }
inline bool convertible_storage(int laycon) { return laycon == 2 || laycon == 3; }

}  // namespace pel::bcf_detail
