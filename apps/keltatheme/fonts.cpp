#include "apps/keltatheme/fonts.h"

namespace keltatheme {

// Not wired yet: no system font is tried.
void register_cjk_fallback(vitral::Renderer*) {}

}  // namespace keltatheme
