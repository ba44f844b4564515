// CJK fallback fonts: one system font registered behind the built-in ones
// so that Chinese, Japanese and Korean file names can be shown.
//
// Contract: font files are outside input. Only regular files up to
// CJK_FONT_MAX_BYTES are read; a collection is rebuilt into a standalone
// font only after every table of its first face has been found inside the
// file (offsets and lengths summed in 64 bits), and only TrueType-outline
// fonts that map 一 (U+4E00) to a glyph with a decodable, non-empty outline
// are handed to a text back end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "apps/keltatheme/limits.h"
#include "apps/keltatheme/state.h"
#include "base/span.h"

namespace vitral {
struct Renderer;
}

namespace keltatheme {

// The system fonts tried, in this order.
inline constexpr const char* CJK_FONTS[4] = {
    "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf",
    "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc",
    "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc",
    "/usr/share/fonts/truetype/unifont/unifont.ttf",
};

// Tries CJK_FONTS and registers at most one with the toolkit's active text
// back end, behind all other fonts (its bytes kept in g_cjk_bytes, state.h);
// does nothing after its first call.
void register_cjk_fallback(vitral::Renderer* r);

// The attempt itself over a list of paths: the index of the path whose font
// was registered, or -1 when none was usable. Nothing is printed.
int64_t register_first_cjk_font(vitral::Renderer* r, base::Span<const char* const> paths);

// A standalone font made from the first face of a TrueType collection; false
// (and *out empty) when the collection is malformed. Checksums are copied,
// not recomputed.
[[nodiscard]] bool ttc_first_font(base::Bytes collection, std::vector<uint8_t>* out);

// The big-endian 32-bit value at offset; 0 when the offset is negative or
// fewer than four bytes remain there.
uint32_t rd_u32be(base::Bytes b, int64_t offset);

}  // namespace keltatheme
