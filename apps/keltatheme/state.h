// The module state of keltatheme: every mutable g_ variable of the package,
// defined together in state.cpp beside state_reset.
#pragma once

#include <cstdint>
#include <vector>

namespace keltatheme {

// ---- appearance (theme.cpp, set by load) ------------------------------------
extern float g_theme_bg[3];         // red, green, blue of colors 0
extern bool g_reduce_transparency;  // the setting of that name

// ---- CJK fallback fonts (fonts.cpp) -----------------------------------------
// Registration has been attempted (set before the attempt: once per process).
extern bool g_cjk_registered;
// The bytes of each registered font (one per process through
// register_cjk_fallback), borrowed by the text back end until the process
// ends and never released.
extern std::vector<std::vector<uint8_t>> g_cjk_bytes;

// Every variable above back to its value at program load; tests call it
// instead of assigning by hand. It releases the registered fonts' bytes, so
// no text back end that was given one may still be in use.
void state_reset();

}  // namespace keltatheme
