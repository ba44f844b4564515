// CJK fallback fonts: one system font registered behind the built-in ones
// so that Chinese, Japanese and Korean file names can be shown.
#pragma once

namespace vitral {
struct Renderer;
}

namespace keltatheme {

// Tries the system CJK fonts and registers at most one with the toolkit's
// active text back end.
void register_cjk_fallback(vitral::Renderer* r);

}  // namespace keltatheme
