// Limits of font parsing: every bound on work or size that bad font data
// could otherwise push without end.
#pragma once

#include <cstddef>
#include <cstdint>

namespace parse {

// Contour ends are 16-bit, so an outline holds at most this many points.
inline constexpr uint32_t OUTLINE_MAX_POINTS = 65535;

}  // namespace parse
