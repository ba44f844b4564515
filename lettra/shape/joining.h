// Joining_Type of Unicode 17.0: the values ArabicShaping.txt lists, and T for
// the unlisted code points of General_Category Mn, Me or Cf.
#pragma once

#include <cstdint>

namespace shape {

// None and U behave the same everywhere; None says "not listed".
enum class Joining_Type : uint8_t { None = 0, U = 1, R = 2, L = 3, D = 4, T = 5, C = 6 };

// The listed value wins over the category rule (U+0600, a Cf, is U).
Joining_Type joining_type(int32_t cp);

}  // namespace shape
