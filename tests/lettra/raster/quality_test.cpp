// Coverage against FreeType's smooth rasteriser, hinting off on both sides,
// on the same glyph outlines at the same origin and phase 0.
//
// The outlines come two ways. FreeType's own outline of the glyph, with CFF
// cubics flattened the way the charstring reader flattens them, isolates the
// filler. The engine's own outlines (font_glyph_outline over the loaded
// font) are the whole path the glyph entry takes, set beside FreeType loading
// the same font unhinted.
//
// Our filler samples four lines per pixel row and splits curves until they
// lie within a quarter pixel of their chords; FreeType computes exact areas
// with finer curves (and flattens cubics coarser than the CFF reader does,
// which thins small round CFF glyphs). A thin horizontal stroke therefore
// differs by up to an eighth of a pixel per edge, a curve by up to a quarter:
// the per-glyph bounds below are those, with a margin; over all glyphs of a
// font and size the differences average out, and the pooled bounds are
// tight. Whatever fails a bound is written as a side-by-side picture (ours,
// FreeType's, the difference) into raster-pictures/ under the build
// directory; KELTA_RASTER_PICTURES=all also writes every glyph beyond the
// tight per-glyph figures (ink 1%, mean 3/255, max 40/255).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/arena.h"
#include "lettra/raster/glyph.h"
#include "lettra/raster/raster.h"
#include "tests/lettra/raster/ft_outline.h"
#include "tests/lettra/raster/loaded_font.h"
#include "tests/lettra/raster/reference.h"

namespace raster {
namespace {

const char* DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* INTER = "/usr/share/fonts/opentype/inter/Inter-Regular.otf";
const float SIZES[] = {11, 13, 16, 24, 48};

struct Delta {
    double ink = 0;   // |Σ ours − Σ theirs| / Σ theirs
    double mean = 0;  // mean |Δ| over the union of both boxes, in 1/255
    int max = 0;      // largest |Δ|, in 1/255
};

struct Canvas {
    int32_t left, top, w, h;
    std::vector<uint8_t> ours, theirs;
};

Canvas make_canvas(const Bitmap& bm, int32_t ox, int32_t oy, const raster_test::Ft_Bitmap& ft) {
    Canvas c;
    bool have_ours = bm.width > 0, have_ft = ft.width > 0 && ft.height > 0;
    int32_t l = INT32_MAX, t = INT32_MAX, r = INT32_MIN, b = INT32_MIN;
    if (have_ours) l = ox, t = oy, r = ox + bm.width, b = oy + bm.height;
    if (have_ft) {
        l = std::min(l, ft.left), t = std::min(t, ft.top);
        r = std::max(r, ft.left + ft.width), b = std::max(b, ft.top + ft.height);
    }
    if (!have_ours && !have_ft) l = t = r = b = 0;
    c.left = l, c.top = t, c.w = r - l, c.h = b - t;
    c.ours.assign(size_t(c.w) * c.h, 0);
    c.theirs.assign(size_t(c.w) * c.h, 0);
    for (int32_t y = 0; y < bm.height; y++)
        for (int32_t x = 0; x < bm.width; x++)
            c.ours[size_t(y + oy - t) * c.w + (x + ox - l)] = bm.pixels[size_t(y) * bm.width + x];
    for (int32_t y = 0; y < ft.height; y++)
        for (int32_t x = 0; x < ft.width; x++)
            c.theirs[size_t(y + ft.top - t) * c.w + (x + ft.left - l)] = ft.pixels[size_t(y) * ft.width + x];
    return c;
}

Delta compare(const Canvas& c) {
    Delta d;
    double so = 0, st = 0, sum = 0;
    for (size_t i = 0; i < c.ours.size(); i++) {
        int a = c.ours[i], b = c.theirs[i];
        so += a, st += b, sum += std::abs(a - b);
        d.max = std::max(d.max, std::abs(a - b));
    }
    d.ink = st > 0 ? std::fabs(so - st) / st : (so > 0 ? 1 : 0);
    d.mean = c.ours.empty() ? 0 : sum / double(c.ours.size());
    return d;
}

struct Font_Case {
    const char* name;
    const char* path;
    bool ours;  // the engine's outlines; else FreeType's
};

// The outlines of one font from either source.
struct Outline_Source {
    raster_test::Ft_Font& ft;
    raster_test::Loaded_Font* ours;
    bool get(uint32_t ch, parse::Outline& o) {
        if (!ours) return raster_test::ft_outline(ft, FT_Get_Char_Index(ft.face, ch), o);
        // The same glyph FreeType renders.
        uint16_t gid = ours->glyph(ch);
        return gid == FT_Get_Char_Index(ft.face, ch) && lettra::font_glyph_outline(ours->font, gid, o) == Error::None;
    }
};

// Per glyph: ink-sum difference, mean and max |delta|.
const double GLYPH_INK = 0.25, GLYPH_MEAN = 32, GLYPH_MAX = 72;
// Pooled over the 94 glyphs of one font at one size.
const double POOLED_INK = 0.02, POOLED_MEAN = 5;
// The tight figures, reported (and pictured on request).
const double TIGHT_INK = 0.01, TIGHT_MEAN = 3, TIGHT_MAX = 40;

TEST(Quality, AsciiGlyphsOfInterAndDejaVuMatchFreeTypeUnhinted) {
    const Font_Case fonts[] = {{"dejavu-sans", DEJAVU, false},
                               {"inter-regular", INTER, false},
                               {"dejavu-sans-ours", DEJAVU, true},
                               {"inter-regular-ours", INTER, true}};
    std::string dir = std::string(getenv("KELTA_BUILD_DIR") ? getenv("KELTA_BUILD_DIR") : ".") + "/raster-pictures";
    const bool picture_all = getenv("KELTA_RASTER_PICTURES") && std::string(getenv("KELTA_RASTER_PICTURES")) == "all";
    Edge_List edges = edge_list_make(base::heap_allocator(), 256);
    parse::Outline o = parse::outline_make(base::heap_allocator());
    int compared = 0, beyond_tight = 0;
    Delta worst;
    std::string worst_ink, worst_mean, worst_max;
    for (const Font_Case& fc : fonts) {
        raster_test::Ft_Font f;
        ASSERT_TRUE(raster_test::ft_open(f, fc.path)) << fc.path;
        raster_test::Loaded_Font lf(fc.path);
        ASSERT_TRUE(lf.ok()) << fc.path;
        Outline_Source src{f, fc.ours ? &lf : nullptr};
        int font_beyond = 0, beyond_ink = 0, beyond_mean = 0, beyond_max = 0;
        for (float size : SIZES) {
            double ink_ours = 0, ink_theirs = 0, abs_sum = 0, area = 0;
            for (uint32_t ch = 0x21; ch < 0x7f; ch++) {
                uint32_t gid = FT_Get_Char_Index(f.face, ch);
                ASSERT_NE(gid, 0u) << fc.name << " " << char(ch);
                ASSERT_TRUE(src.get(ch, o)) << fc.name << " " << char(ch);
                Bitmap bm;
                int32_t ox, oy;
                ASSERT_EQ(rasterize(o, f.units_per_em, edges, 0, base::heap_allocator(), size, nullptr, bm, ox, oy),
                          Error::None);
                raster_test::Ft_Bitmap ft;
                ASSERT_TRUE(raster_test::ft_render(f, gid, size, ft));
                Canvas c = make_canvas(bm, ox, oy, ft);
                Delta d = compare(c);
                compared++;
                for (size_t i = 0; i < c.ours.size(); i++) {
                    ink_ours += c.ours[i];
                    ink_theirs += c.theirs[i];
                    abs_sum += std::abs(int(c.ours[i]) - int(c.theirs[i]));
                }
                area += double(c.ours.size());
                char label[96];
                snprintf(label, sizeof label, "%s %g px '%c'", fc.name, double(size), char(ch));
                if (d.ink > worst.ink) worst.ink = d.ink, worst_ink = label;
                if (d.mean > worst.mean) worst.mean = d.mean, worst_mean = label;
                if (d.max > worst.max) worst.max = d.max, worst_max = label;
                bool ok = d.ink <= GLYPH_INK && d.mean <= GLYPH_MEAN && d.max <= GLYPH_MAX;
                bool tight = d.ink <= TIGHT_INK && d.mean <= TIGHT_MEAN && d.max <= TIGHT_MAX;
                beyond_tight += !tight;
                font_beyond += !tight;
                beyond_ink += d.ink > TIGHT_INK;
                beyond_mean += d.mean > TIGHT_MEAN;
                beyond_max += d.max > TIGHT_MAX;
                if (!ok || (!tight && picture_all)) {
                    std::filesystem::create_directories(dir);
                    char file[160];
                    snprintf(file, sizeof file, "%s/%s-%g-%02x.png", dir.c_str(), fc.name, double(size), ch);
                    raster_test::write_comparison_png(file, c.left, c.top, c.w, c.h, c.ours, c.theirs);
                    if (!ok)
                        ADD_FAILURE() << label << ": ink " << d.ink * 100 << "% mean " << d.mean << "/255 max "
                                      << d.max << "/255, picture " << file;
                }
                bitmap_destroy(bm);
            }
            double pooled_ink = std::fabs(ink_ours - ink_theirs) / ink_theirs, pooled_mean = abs_sum / area;
            printf("%s %g px: pooled ink difference %.3f%%, pooled mean |delta| %.2f/255\n", fc.name, double(size),
                   pooled_ink * 100, pooled_mean);
            EXPECT_LE(pooled_ink, POOLED_INK) << fc.name << " " << size;
            EXPECT_LE(pooled_mean, POOLED_MEAN) << fc.name << " " << size;
            base::arena_reset(base::g_scratch);
        }
        printf("%s: %d of %zu glyphs beyond ink 1%%, mean 3/255 or max 40/255 (%d by ink, %d by mean, %d by max)\n",
               fc.name, font_beyond, std::size(SIZES) * 94, beyond_ink, beyond_mean, beyond_max);
        raster_test::ft_close(f);
    }
    printf("compared %d glyphs; %d beyond ink 1%%, mean 3/255 or max 40/255\n", compared, beyond_tight);
    printf("worst ink-sum difference %.3f%% (%s)\n", worst.ink * 100, worst_ink.c_str());
    printf("worst mean |delta| %.3f/255 (%s)\n", worst.mean, worst_mean.c_str());
    printf("worst max |delta| %d/255 (%s)\n", worst.max, worst_max.c_str());
    parse::outline_destroy(o);
    edge_list_destroy(edges);
}

TEST(Quality, RealGlyphsMatchThePlainFillerToTheBit) {
    const Font_Case fonts[] = {{"dejavu-sans", DEJAVU, false}, {"inter-regular", INTER, false},
                               {"inter-regular-ours", INTER, true}};
    Edge_List edges = edge_list_make(base::heap_allocator(), 256);
    parse::Outline o = parse::outline_make(base::heap_allocator());
    const float zones[HINT_ZONES] = {-480, -30, 0, 1100, 1120, 1490, 1510, 1560};
    for (const Font_Case& fc : fonts) {
        raster_test::Ft_Font f;
        ASSERT_TRUE(raster_test::ft_open(f, fc.path));
        raster_test::Loaded_Font lf(fc.path);
        ASSERT_TRUE(lf.ok()) << fc.path;
        Outline_Source src{f, fc.ours ? &lf : nullptr};
        for (float size : {11.0f, 16.0f, 23.5f}) {
            // The engine's outlines go with the font's own map (Inter's round
            // cap height lies above its ascender: zones out of order).
            Hint_Map map = fc.ours ? font_hint_map(lf.font, size) : hint_map_make(zones, true, f.units_per_em, size);
            for (uint32_t ch = 0x21; ch < 0x7f; ch++) {
                ASSERT_TRUE(src.get(ch, o));
                uint8_t phase = uint8_t(ch & 3);
                const Hint_Map* m = (ch & 4) ? &map : nullptr;
                Bitmap bm;
                int32_t ox, oy;
                ASSERT_EQ(rasterize(o, f.units_per_em, edges, phase, base::heap_allocator(), size, m, bm, ox, oy),
                          Error::None);
                raster_test::Ref_Bitmap r = raster_test::reference_rasterize(o, f.units_per_em, phase, size, m);
                ASSERT_EQ(bm.width, r.width);
                ASSERT_EQ(bm.height, r.height);
                EXPECT_EQ(ox, r.origin_x);
                EXPECT_EQ(oy, r.origin_y);
                EXPECT_TRUE(r.pixels.empty() || memcmp(bm.pixels.ptr, r.pixels.data(), r.pixels.size()) == 0)
                    << fc.name << " " << size << " '" << char(ch) << "'";
                bitmap_destroy(bm);
            }
            base::arena_reset(base::g_scratch);
        }
        raster_test::ft_close(f);
    }
    parse::outline_destroy(o);
    edge_list_destroy(edges);
}

}  // namespace
}  // namespace raster
