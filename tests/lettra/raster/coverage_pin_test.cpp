// The glyph entry's coverage held to what it was: every glyph of every Inter
// face Debian installs and of the TrueType faces the desktop draws most (the
// first glyphs of the CJK one), through raster_glyph at the sizes and phases
// a desktop of file names uses and a small and a large one, hashed per face
// into the digests recorded below. Any change to flattening, edges, crossings or filling that moves one
// coverage byte, one bitmap side or one origin fails here.
//
// KELTA_PRINT_DIGESTS=1 prints the table instead of checking it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/arena.h"
#include "lettra/raster/atlas.h"
#include "lettra/raster/glyph.h"
#include "tests/lettra/raster/digest.h"
#include "tests/lettra/raster/loaded_font.h"

namespace raster {
namespace {

using raster_test::Digest;
using raster_test::Face_Digest;
using raster_test::Loaded_Font;

#define INTER "/usr/share/fonts/opentype/inter/"
const Face_Digest FACES[] = {
#include "tests/lettra/raster/coverage_pins.inc"
};
#undef INTER

const float SIZES[] = {7, 11, 13, 16, 20, 24, 61};

// Glyphs of a face held, at most: all of Inter's, the first of the CJK
// face's tens of thousands.
constexpr uint32_t MOST_GLYPHS = 4000;

// Every glyph at every size; the phase walks through 0..3 with glyph and
// size so that each glyph meets several.
uint64_t face_coverage(const lettra::Font& font) {
    Digest d;
    Atlas atlas = atlas_make(1024, 1024, base::heap_allocator());
    for (uint32_t g = 0; g < font.num_glyphs && g < MOST_GLYPHS; g++) {
        for (size_t s = 0; s < std::size(SIZES); s++) {
            const uint8_t phase = uint8_t((g + s) & 3);
            Atlas_Slot slot;
            Error err = raster_glyph(font, uint16_t(g), phase, atlas, slot, SIZES[s]);
            d.add_i(int64_t(err));
            d.add_i(slot.px_size[0]);
            d.add_i(slot.px_size[1]);
            d.add_i(int64_t(slot.bearing[0]));
            d.add_i(int64_t(slot.bearing[1]));
            if (err == Error::None && slot.px_size[0] > 0) {
                std::vector<uint8_t> px = raster_test::slot_pixels(atlas, slot);
                d.add(px.data(), px.size());
            }
            base::arena_reset(base::g_scratch);
            if (atlas.pages_alpha.len + atlas.pages_color.len > 2) {
                atlas_destroy(atlas);
                atlas = atlas_make(1024, 1024, base::heap_allocator());
            }
        }
    }
    atlas_destroy(atlas);
    return d.h;
}

TEST(Coverage_Pin, EveryGlyphAsRecorded) {
    size_t faces = 0;
    for (const Face_Digest& f : FACES) {
        Loaded_Font font(f.path);
        ASSERT_TRUE(font.ok()) << f.path;
        check_row(f, face_coverage(font.font));
        faces++;
    }
    EXPECT_EQ(faces, 39u);
}

}  // namespace
}  // namespace raster
