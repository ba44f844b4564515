// Every mutable g_ variable of keltatheme, and the one reset beside them.
#include "apps/keltatheme/state.h"

namespace keltatheme {

float g_theme_bg[3];
bool g_reduce_transparency;

bool g_cjk_registered = false;
std::vector<std::vector<uint8_t>> g_cjk_bytes;

void state_reset() {
    g_theme_bg[0] = g_theme_bg[1] = g_theme_bg[2] = 0;
    g_reduce_transparency = false;

    g_cjk_registered = false;
    std::vector<std::vector<uint8_t>>().swap(g_cjk_bytes);
}

}  // namespace keltatheme
