// Entry functions of the font-parsing fuzz targets. libFuzzer calls them
// from the clang build (KELTA_FUZZ); the normal test run replays the
// committed corpus through the same functions, so every build covers them.
//
// Each entry reads the input with the heap allocator, then again with an
// allocator that fails at one allocation chosen from the input's hash, so
// that every partial-free path meets the leak checker sooner or later.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tests/lettra/fuzz/cff_targets.h"

namespace lettra_fuzz {

// A whole font through the text engine's loader (font_load): advances,
// character lookups and every glyph's outline, TrueType, CFF or CFF2, so it
// grows with the engine.
int fuzz_font(const uint8_t* data, size_t size);
// The directory and the acceptance of head, maxp, hhea, hmtx, cmap and loca.
int fuzz_sfnt(const uint8_t* data, size_t size);
// A cmap table on its own: the chosen subtable and lookups around every
// segment and group boundary.
int fuzz_cmap(const uint8_t* data, size_t size);
// A font's glyf and loca: every glyph decoded.
int fuzz_glyf(const uint8_t* data, size_t size);
// A font's fvar, avar, gvar, HVAR and MVAR: every glyph's deltas (on its
// glyf outline, or a stand-in) and advance delta at a few instances.
int fuzz_var(const uint8_t* data, size_t size);
// A font's COLR and CPAL: the version 0 layers and both version 1 walks of
// every glyph a record names, and every palette entry.
int fuzz_colr(const uint8_t* data, size_t size);
// A GSUB table in a one-table font: every feature it names applied to two
// glyph runs under each script it names, and its first lookups read.
int fuzz_gsub(const uint8_t* data, size_t size);
// A GPOS table in a one-table font: every feature it names applied in both
// directions, with and without advances.
int fuzz_gpos(const uint8_t* data, size_t size);
// Any bytes as UTF-8 text: grapheme clusters and cuts, and the shaper with
// canonical composition in Inter (Latin and Greek runs).
int fuzz_text(const uint8_t* data, size_t size);
// Any bytes as a paragraph (the first three choose direction, size and
// wrap width) through layout over Inter and the colour emoji font, cold and
// warm shaping cache, grapheme clusters and the cuts at them (the tile
// label's among them).
int fuzz_paragraph(const uint8_t* data, size_t size);

struct Target {
    const char* name;     // also the corpus folder's
    const char* corpus;   // corpus folder under tests/lettra/fuzz/corpus
    int (*run)(const uint8_t*, size_t);
};

inline constexpr Target TARGETS[] = {
    {"font", "fonts", fuzz_font},
    {"sfnt", "fonts", fuzz_sfnt},
    {"cmap", "cmap", fuzz_cmap},
    {"glyf", "fonts", fuzz_glyf},
    {"var", "var", fuzz_var},
    {"colr", "colr", fuzz_colr},
    {"cff", "cff", fuzz_cff},
    {"cff2", "cff2", fuzz_cff2},
    {"font_load", "font_load", fuzz_font_load},
    {"gsub", "gsub", fuzz_gsub},
    {"gpos", "gpos", fuzz_gpos},
    {"text", "text", fuzz_text},
    {"paragraph", "paragraph", fuzz_paragraph},
};

}  // namespace lettra_fuzz
