// The glyph entry beside FreeType on the glyphs a desktop of file names
// draws: Latin with accents and combining marks (Inter, CFF), CJK (Droid
// Sans Fallback), Arabic and Devanagari (Noto Sans), at 11, 13, 16, 20 and
// 24 px.
//   ours:     raster_glyph (outline, vertical grid fitting, coverage, atlas)
//   FreeType: FT_Load_Glyph with FT_LOAD_TARGET_LIGHT, then FT_Render_Glyph
//             (normal, smooth)
// One repetition times one pass of each side over every glyph at every size,
// per font; the two sides alternate which goes first. The output gives, per
// font and over all of them, ns per glyph on each side and the ratio, each as
// the median of the repetitions with their min and max.
//
// Run: build/release/tests/lettra/raster/raster-mix-bench [repetitions]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/arena.h"
#include "lettra/raster/atlas.h"
#include "lettra/raster/glyph.h"
#include "tests/lettra/raster/ft_outline.h"
#include "tests/lettra/raster/loaded_font.h"

namespace {

struct Range {
    uint32_t first, last;
};

struct Face_Set {
    const char* name;
    const char* path;
    std::vector<Range> ranges;
    size_t most = 0;  // glyphs taken from the ranges, at most
    raster_test::Ft_Font ft;
    raster_test::Loaded_Font* ours = nullptr;
    std::vector<uint16_t> glyphs;
};

std::vector<Face_Set> g_faces = {
    {"Inter (Latin, marks)", "/usr/share/fonts/opentype/inter/Inter-Regular.otf",
     {{0x21, 0x7e}, {0xc0, 0xff}, {0x300, 0x36f}}, 200, {}, nullptr, {}},
    {"Droid Sans Fallback (CJK)", "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf",
     {{0x4e00, 0x4e40}}, 40, {}, nullptr, {}},
    {"Noto Sans Arabic", "/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf", {{0x621, 0x64a}}, 42, {},
     nullptr, {}},
    {"Noto Sans Devanagari", "/usr/share/fonts/truetype/noto/NotoSansDevanagari-Regular.ttf", {{0x905, 0x939}},
     42, {}, nullptr, {}},
};
const float SIZES[] = {11, 13, 16, 20, 24};

bool load() {
    for (Face_Set& f : g_faces) {
        if (!raster_test::ft_open(f.ft, f.path)) return false;
        f.ours = new raster_test::Loaded_Font(f.path);
        if (!f.ours->ok()) return false;
        for (const Range& r : f.ranges)
            for (uint32_t ch = r.first; ch <= r.last && f.glyphs.size() < f.most; ch++) {
                uint16_t g = f.ours->glyph(ch);
                if (g != 0 && g == FT_Get_Char_Index(f.ft.face, ch)) f.glyphs.push_back(g);
            }
    }
    return true;
}

using Clock = std::chrono::steady_clock;

// ns for one pass of ours over a face at every size.
double ours_pass(Face_Set& f, raster::Atlas& atlas) {
    auto t0 = Clock::now();
    size_t drawn = 0;
    for (float size : SIZES) {
        for (uint16_t g : f.glyphs) {
            raster::Atlas_Slot slot;
            if (raster::raster_glyph(f.ours->font, g, 0, atlas, slot, size) == parse::Error::None) drawn++;
        }
        base::arena_reset(base::g_scratch);
    }
    double ns = double(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count());
    if (drawn != f.glyphs.size() * std::size(SIZES)) fprintf(stderr, "raster-mix-bench: %s: a glyph failed\n", f.name);
    // A fresh atlas now and then, outside the timing.
    if (atlas.pages_alpha.len > 4) {
        raster::atlas_destroy(atlas);
        atlas = raster::atlas_make(1024, 1024, base::heap_allocator());
    }
    return ns;
}

double theirs_pass(Face_Set& f) {
    auto t0 = Clock::now();
    uintptr_t sink = 0;
    for (float size : SIZES) {
        FT_Set_Char_Size(f.ft.face, 0, FT_F26Dot6(size * 64), 72, 72);
        for (uint16_t g : f.glyphs) {
            if (FT_Load_Glyph(f.ft.face, g, FT_LOAD_TARGET_LIGHT) != 0) continue;
            if (FT_Render_Glyph(f.ft.face->glyph, FT_RENDER_MODE_NORMAL) != 0) continue;
            sink += uintptr_t(f.ft.face->glyph->bitmap.buffer);
        }
    }
    double ns = double(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count());
    if (sink == 1) fprintf(stderr, " ");
    return ns;
}

struct Stat {
    double median, min, max;
};

Stat stat(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    double med = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    return {med, v.front(), v.back()};
}

void print_row(const char* name, size_t glyphs, const std::vector<double>& ours, const std::vector<double>& theirs) {
    std::vector<double> o, t, r;
    for (size_t i = 0; i < ours.size(); i++) {
        o.push_back(ours[i] / double(glyphs));
        t.push_back(theirs[i] / double(glyphs));
        r.push_back(ours[i] / theirs[i]);
    }
    Stat so = stat(o), st = stat(t), sr = stat(r);
    printf("%-28s %5zu  %7.0f (%5.0f-%5.0f)  %7.0f (%5.0f-%5.0f)  %5.2fx (%4.2f-%4.2f)\n", name, glyphs, so.median,
           so.min, so.max, st.median, st.min, st.max, sr.median, sr.min, sr.max);
}

}  // namespace

int main(int argc, char** argv) {
    int reps = argc > 1 ? atoi(argv[1]) : 15;
    if (reps < 5) reps = 5;
    if (!load()) {
        fprintf(stderr, "raster-mix-bench: fonts missing\n");
        return 1;
    }
    raster::Atlas atlas = raster::atlas_make(1024, 1024, base::heap_allocator());
    // Warm-up: one pass of each.
    for (Face_Set& f : g_faces) {
        ours_pass(f, atlas);
        theirs_pass(f);
    }
    const size_t n = g_faces.size();
    std::vector<std::vector<double>> ours(n), theirs(n);
    std::vector<double> ours_all, theirs_all;
    for (int rep = 0; rep < reps; rep++) {
        double oa = 0, ta = 0;
        for (size_t i = 0; i < n; i++) {
            double o, t;
            if (rep % 2 == 0) {
                o = ours_pass(g_faces[i], atlas);
                t = theirs_pass(g_faces[i]);
            } else {
                t = theirs_pass(g_faces[i]);
                o = ours_pass(g_faces[i], atlas);
            }
            ours[i].push_back(o);
            theirs[i].push_back(t);
            oa += o;
            ta += t;
        }
        ours_all.push_back(oa);
        theirs_all.push_back(ta);
    }
    size_t total = 0;
    for (const Face_Set& f : g_faces) total += f.glyphs.size();
    printf("raster_glyph vs FreeType 2 light (load+hint+render), %zu glyphs x %zu sizes (11-24 px), %d repetitions\n",
           total, std::size(SIZES), reps);
    printf("ns per glyph, medians (min-max)\n");
    printf("%-28s %5s  %21s  %21s  %20s\n", "face", "glyphs", "ours", "FreeType light", "ours/FreeType");
    for (size_t i = 0; i < n; i++)
        print_row(g_faces[i].name, g_faces[i].glyphs.size() * std::size(SIZES), ours[i], theirs[i]);
    print_row("all", total * std::size(SIZES), ours_all, theirs_all);
    raster::atlas_destroy(atlas);
    for (Face_Set& f : g_faces) {
        delete f.ours;
        raster_test::ft_close(f.ft);
    }
    return 0;
}
