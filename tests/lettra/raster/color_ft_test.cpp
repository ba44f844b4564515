// Colour glyphs of the built-in emoji font (COLR version 0) against
// FreeType's own colour rendering (FT_LOAD_COLOR, unhinted) at 16, 32 and
// 64 px: every base glyph, compared in straight RGBA over the union of both
// boxes (outside a box a pixel is transparent black; a pixel of alpha 0 is
// transparent black whatever its colour).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "base/arena.h"
#include "lettra/parse/colr.h"
#include "lettra/raster/glyph.h"
#include "tests/lettra/raster/ft_color.h"
#include "tests/lettra/raster/loaded_font.h"

namespace raster {
namespace {

// A borrowed view of pixels, either a rectangle of an atlas page or a FreeType bitmap, which must
// outlive it. The default 0 × 0 image reads as 0 everywhere, since at() turns every position away
// before it uses the null pointer.
struct Image {
    int32_t left = 0, top = 0, w = 0, h = 0;
    const uint8_t* rgba = nullptr;  // w × h × 4
    size_t stride = 0;              // bytes a row
    // Channel k at glyph position (x, y); 0 outside or where alpha is 0.
    int at(int32_t x, int32_t y, int k) const {
        x -= left, y -= top;
        if (x < 0 || y < 0 || x >= w || y >= h) return 0;
        const uint8_t* p = rgba + size_t(y) * stride + size_t(x) * 4;
        return p[3] ? p[k] : 0;
    }
};

// Differences at one size: sum and max are kept per channel, while worst_mean and over_3 rest on a
// glyph's mean over all four channels.
struct Totals {
    uint64_t pixels = 0, glyphs = 0, sum[4] = {}, over_3 = 0;  // glyphs whose own mean passes 3/255
    int max[4] = {};
    double worst_mean = 0;
    uint16_t worst = 0;
};

TEST(Color_Glyph_FreeType, TwemojiMatchesFreeType) {
    raster_test::Loaded_Font ours(bench::twemoji_path());
    raster_test::Ft_Font ft;
    ASSERT_TRUE(ours.ok() && ours.font._has_colr) << bench::twemoji_path();
    ASSERT_TRUE(raster_test::ft_open(ft, bench::twemoji_path()));
    const char* const CH = "RGBA";
    for (float size : {16.0f, 32.0f, 64.0f}) {
        Totals t;
        for (uint32_t gid = 0; gid < ours.font.num_glyphs; gid++) {
            // Glyphs without a version 0 record are passed over, since ft_render_color returns
            // false for a bitmap that is not BGRA and the assertion below would end the test.
            if (!parse::find_base_glyph_record(ours.font._colr, uint16_t(gid)).found) continue;
            raster_test::Ft_Color_Bitmap theirs;
            ASSERT_TRUE(raster_test::ft_render_color(ft, gid, size, theirs)) << gid;
            Atlas atlas = atlas_make(256, 256, base::heap_allocator());
            Atlas_Slot slot;
            ASSERT_EQ(raster_glyph(ours.font, uint16_t(gid), 0, atlas, slot, size), Error::None) << gid;
            Image a, b;
            // A glyph that drew nothing leaves a empty, so whatever FreeType drew is compared with
            // transparent black.
            if (slot.px_size[0] > 0) {
                ASSERT_TRUE(slot.is_color);
                const Atlas_Page& page = atlas.pages_color[slot.page_index];
                // uv_rect is a fraction of the page; adding 0.5 rounds to the nearest pixel, so a
                // product of 2.9999 gives 3 rather than 2.
                const uint32_t x = uint32_t(slot.uv_rect[0] * float(page.width) + 0.5f);
                const uint32_t y = uint32_t(slot.uv_rect[1] * float(page.height) + 0.5f);
                a = {int32_t(slot.bearing[0]), int32_t(slot.bearing[1]), slot.px_size[0], slot.px_size[1],
                     page.pixels.ptr + (size_t(y) * page.width + x) * 4, size_t(page.width) * 4};
            }
            b = {theirs.left, theirs.top, theirs.width, theirs.height, theirs.rgba.data(), size_t(theirs.width) * 4};
            // An empty image has left 0 and top 0, which are no real edges, so the other's are
            // taken. With a empty and b.left 5, x0 is 5; 0 would add blank columns and lower the
            // mean.
            const int32_t x0 = std::min(a.w ? a.left : b.left, b.w ? b.left : a.left);
            const int32_t y0 = std::min(a.h ? a.top : b.top, b.h ? b.top : a.top);
            const int32_t x1 = std::max(a.left + a.w, b.left + b.w), y1 = std::max(a.top + a.h, b.top + b.h);
            uint64_t sum = 0, n = 0;
            for (int32_t y = y0; y < y1; y++)
                for (int32_t x = x0; x < x1; x++, n++)
                    for (int k = 0; k < 4; k++) {
                        int d = std::abs(a.at(x, y, k) - b.at(x, y, k));
                        t.sum[k] += uint64_t(d);
                        t.max[k] = std::max(t.max[k], d);
                        sum += uint64_t(d);
                    }
            t.pixels += n;
            t.glyphs++;
            // n is 0 when both boxes are empty. Two pixels whose channel differences add up to 32
            // give 32 / 8 = 4, which counts in over_3.
            const double mean = n ? double(sum) / double(n * 4) : 0;
            if (mean > 3) t.over_3++;
            if (mean > t.worst_mean) t.worst_mean = mean, t.worst = uint16_t(gid);
            // Freed only after the comparison, as a.rgba points into its page.
            atlas_destroy(atlas);
            base::arena_reset(base::g_scratch);
        }
        std::printf("twemoji %g px: %llu glyphs, %llu pixels; mean |d| per channel (1/255):", double(size),
                    (unsigned long long)t.glyphs, (unsigned long long)t.pixels);
        for (int k = 0; k < 4; k++) std::printf(" %c %.3f", CH[k], double(t.sum[k]) / double(t.pixels));
        std::printf("; max");
        for (int k = 0; k < 4; k++) std::printf(" %c %d", CH[k], t.max[k]);
        std::printf("; worst glyph %u mean %.3f; %llu glyphs above 3\n", t.worst, t.worst_mean,
                    (unsigned long long)t.over_3);
        // Keeps the means below from resting on a few glyphs if the record lookup stops finding
        // them.
        EXPECT_GT(t.glyphs, 3000u);
        for (int k = 0; k < 4; k++)
            EXPECT_LE(double(t.sum[k]) / double(t.pixels), 3.0) << CH[k] << " at " << size << " px";
    }
    raster_test::ft_close(ft);
}

}  // namespace
}  // namespace raster
