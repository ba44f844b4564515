// Limits of the bidirectional algorithm.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bidi {

// The deepest explicit embedding level; a new level above it overflows.
inline constexpr uint8_t MAX_DEPTH = 125;

// Open brackets tracked per isolating run sequence (BD16); one more stops
// bracket pairing for that sequence.
inline constexpr size_t BRACKET_STACK_MAX = 63;

// Initial room of the directional status stack and of the stack of valid
// isolate initiators.
inline constexpr size_t STATUS_STACK_INITIAL = 64;
inline constexpr size_t ISOLATE_STACK_INITIAL = 16;

}  // namespace bidi
