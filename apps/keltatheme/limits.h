// Limits of the appearance package: the largest font files read.
#pragma once

#include <cstddef>

namespace keltatheme {

inline constexpr size_t CJK_FONT_MAX_BYTES = 64u << 20;  // font files and rebuilt fonts at most

}  // namespace keltatheme
