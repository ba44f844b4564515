// Limits of the platform library and the bridge: every bound on sizes,
// counts and waits that a compositor or a peer could otherwise push without
// end.
#pragma once

#include <cstddef>

// ---- [outputs] --------------------------------------------------------------
inline constexpr int KL_MAX_OUTPUTS = 16;
inline constexpr int KL_OUTPUT_NAME_MAX = 64;  // bytes, NUL included

// ---- [seat] -----------------------------------------------------------------
// Far above any theme's largest image; keeps size * size * 4 (the size of
// the theme's shared-memory pool) well inside an int.
inline constexpr int KL_CURSOR_SIZE_MAX = 1024;
inline constexpr size_t KL_KEY_TEXT = 64;  // key text buffer, NUL included

// ---- [dnd] ------------------------------------------------------------------
inline constexpr int KL_DROP_MAX = 262143;          // bytes of a dropped list; longer ones are cut
inline constexpr int KL_DROP_DEADLINE_MS = 3000;    // longest wait for a dropped list in all

namespace wl {

// Extra round trips while the named output has not been seen.
inline constexpr int OUTPUT_LOOKUP_RETRIES = 5;

}  // namespace wl
