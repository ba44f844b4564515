// Colour glyph rasterising beside FreeType, on the built-in emoji font
// (COLR version 0) at 32 px: the 200 most used emoji (single code points,
// in the order of the Unicode Consortium's 2021 emoji frequency ranking,
// as far as the font draws them in colour).
//   BM_Ours:     raster_glyph: layer outlines -> rasterize -> composite ->
//                pack into a colour page of the atlas
//   BM_FreeType: FT_Load_Glyph with FT_LOAD_COLOR | FT_LOAD_RENDER,
//                unhinted (FreeType blends the layers into a BGRA bitmap)
// Each iteration is one pass over the 200 glyphs, like a frame of misses:
// the scratch arena is reset and the atlas emptied after it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "base/arena.h"
#include "lettra/parse/colr.h"
#include "lettra/raster/glyph.h"
#include "tests/lettra/raster/ft_color.h"
#include "tests/lettra/raster/loaded_font.h"

namespace {

const float SIZE = 32;
const size_t COUNT = 200;

// Most used first; more than 200, since some may be missing or not colour.
const uint32_t FREQUENT[] = {
    0x1F602, 0x2764, 0x1F923, 0x1F44D, 0x1F62D, 0x1F64F, 0x1F618, 0x1F970, 0x1F60D, 0x1F60A, 0x1F389, 0x1F601,
    0x1F495, 0x1F97A, 0x1F605, 0x1F525, 0x263A, 0x1F926, 0x2665, 0x1F937, 0x1F644, 0x1F606, 0x1F917, 0x1F609,
    0x1F382, 0x1F914, 0x1F44F, 0x1F642, 0x1F633, 0x1F973, 0x1F60E, 0x1F44C, 0x1F49C, 0x1F614, 0x1F4AA, 0x2728,
    0x1F496, 0x1F440, 0x1F60B, 0x1F60F, 0x1F622, 0x1F449, 0x1F497, 0x1F629, 0x1F4AF, 0x1F339, 0x1F49E, 0x1F388,
    0x1F499, 0x1F603, 0x1F621, 0x1F490, 0x1F61C, 0x1F648, 0x1F91E, 0x1F604, 0x1F924, 0x1F64C, 0x1F92A, 0x2763,
    0x1F600, 0x1F48B, 0x1F480, 0x1F447, 0x1F494, 0x1F60C, 0x1F493, 0x1F929, 0x1F643, 0x1F62C, 0x1F631, 0x1F634,
    0x1F92D, 0x1F610, 0x1F31E, 0x1F612, 0x1F607, 0x1F338, 0x1F608, 0x1F3B6, 0x270C, 0x1F38A, 0x1F975, 0x1F61E,
    0x1F49A, 0x2600, 0x1F5A4, 0x1F4B0, 0x1F61A, 0x1F451, 0x1F381, 0x1F4A5, 0x1F64B, 0x2639, 0x1F611, 0x1F974,
    0x1F448, 0x1F4A9, 0x2705, 0x1F44B, 0x1F92E, 0x1F624, 0x1F922, 0x1F31F, 0x2757, 0x1F625, 0x1F308, 0x1F49B,
    0x1F61D, 0x1F62B, 0x1F632, 0x1F595, 0x203C, 0x1F534, 0x1F33B, 0x1F92F, 0x1F483, 0x1F44A, 0x1F92C, 0x1F3C3,
    0x1F615, 0x1F441, 0x26A1, 0x2615, 0x1F340, 0x1F4A6, 0x2B50, 0x1F98B, 0x1F928, 0x1F33A, 0x1F639, 0x1F918,
    0x1F337, 0x1F49D, 0x1F4A4, 0x1F91D, 0x1F430, 0x1F613, 0x1F498, 0x1F37B, 0x1F61F, 0x1F623, 0x1F9D0, 0x1F620,
    0x1F920, 0x1F63B, 0x1F319, 0x1F61B, 0x1F919, 0x1F64A, 0x1F9E1, 0x1F921, 0x1F92B, 0x1F33C, 0x1F942, 0x1F637,
    0x1F913, 0x1F976, 0x1F636, 0x1F616, 0x1F3B5, 0x1F6B6, 0x1F619, 0x1F346, 0x1F911, 0x1F617, 0x1F62E, 0x1F649,
    0x1F352, 0x1F380, 0x1F626, 0x1F9DA, 0x1F4F8, 0x1F47B, 0x1F44E, 0x1F47D, 0x1F4AB, 0x1F630, 0x1F4A8, 0x1F62A,
    0x1F4A2, 0x1F64B, 0x1F3C6, 0x1F4E2, 0x1F451, 0x1F42F, 0x1F436, 0x1F431, 0x1F984, 0x1F355, 0x1F354, 0x1F37A,
    0x1F377, 0x1F370, 0x1F36B, 0x1F349, 0x1F353, 0x1F34E, 0x1F34A, 0x1F34C, 0x1F951, 0x1F32E, 0x1F35F, 0x2602,
    0x2744, 0x26C4, 0x1F384, 0x1F383, 0x1F47C, 0x1F385, 0x1F936, 0x1F4DA, 0x1F4BB, 0x1F4F1, 0x1F3A4, 0x1F3A7,
    0x1F3AE, 0x26BD, 0x1F3C0, 0x1F3C8, 0x1F697, 0x2708, 0x1F680, 0x1F3E0, 0x1F30D, 0x1F315, 0x1F30A, 0x2614,
};

struct Setup {
    raster_test::Loaded_Font ours{bench::twemoji_path()};
    raster_test::Ft_Font ft;
    std::vector<uint16_t> glyphs;
    bool ok = false;
    Setup() {
        if (!ours.ok() || !ours.font._has_colr || !raster_test::ft_open(ft, bench::twemoji_path())) return;
        for (uint32_t cp : FREQUENT) {
            uint16_t g = ours.glyph(cp);
            bool seen = false;
            for (uint16_t h : glyphs) seen |= h == g;
            if (g && !seen && parse::find_base_glyph_record(ours.font._colr, g).found) glyphs.push_back(g);
            if (glyphs.size() == COUNT) break;
        }
        ok = glyphs.size() == COUNT;
        if (!ok) std::fprintf(stderr, "color-bench: only %zu colour glyphs found\n", glyphs.size());
    }
    ~Setup() { raster_test::ft_close(ft); }
};

Setup& setup() {
    static Setup s;
    return s;
}

void BM_Ours(benchmark::State& state) {
    Setup& s = setup();
    if (!s.ok) return state.SkipWithError("fonts missing");
    raster::Atlas atlas = raster::atlas_make(1024, 1024, base::heap_allocator());
    for (auto _ : state) {
        for (uint16_t g : s.glyphs) {
            raster::Atlas_Slot slot;
            benchmark::DoNotOptimize(raster::raster_glyph(s.ours.font, g, 0, atlas, slot, SIZE));
        }
        state.PauseTiming();
        base::arena_reset(base::g_scratch);
        raster::atlas_destroy(atlas);
        atlas = raster::atlas_make(1024, 1024, base::heap_allocator());
        state.ResumeTiming();
    }
    raster::atlas_destroy(atlas);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(s.glyphs.size()));
}

void BM_FreeType(benchmark::State& state) {
    Setup& s = setup();
    if (!s.ok) return state.SkipWithError("fonts missing");
    FT_Set_Char_Size(s.ft.face, 0, FT_F26Dot6(SIZE * 64), 72, 72);
    for (auto _ : state) {
        for (uint16_t g : s.glyphs) {
            benchmark::DoNotOptimize(FT_Load_Glyph(s.ft.face, g, FT_LOAD_COLOR | FT_LOAD_NO_HINTING | FT_LOAD_RENDER));
            benchmark::DoNotOptimize(s.ft.face->glyph->bitmap.buffer);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(s.glyphs.size()));
}

BENCHMARK(BM_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FreeType)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
