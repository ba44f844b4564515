// Glyph rasterising beside FreeType's smooth rasteriser, on the ASCII glyphs
// of DejaVu Sans and Inter Regular at 11, 13, 16, 24 and 48 px.
//   ours:   hint map -> rasterize -> pack into the atlas, over outlines read
//           once up front (the outline step is the font parser's)
//   theirs: FT_Load_Glyph unhinted -> FT_Render_Glyph (normal, smooth)
// Each iteration is one pass over the 94 glyphs, like one frame of misses:
// the scratch arena is reset after it. After the timings the program counts
// the heap allocations per glyph in that steady state (malloc is wrapped).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/arena.h"
#include "lettra/raster/atlas.h"
#include "lettra/raster/limits.h"
#include "lettra/raster/raster.h"
#include "tests/lettra/raster/ft_outline.h"

// [allocation counting] ------------------------------------------------

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

static std::atomic<long> g_allocs{0};

extern "C" {
void* malloc(size_t n) {
    g_allocs.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(n);
}
void* calloc(size_t a, size_t b) {
    g_allocs.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(a, b);
}
void* realloc(void* p, size_t n) {
    g_allocs.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, n);
}
int posix_memalign(void** out, size_t align, size_t n) {
    g_allocs.fetch_add(1, std::memory_order_relaxed);
    *out = __libc_memalign(align, n);
    return *out ? 0 : 12;
}
void* aligned_alloc(size_t align, size_t n) {
    g_allocs.fetch_add(1, std::memory_order_relaxed);
    return __libc_memalign(align, n);
}
void free(void* p) { __libc_free(p); }
}

namespace {

using namespace raster;

struct Font_Set {
    const char* name;
    const char* path;
    raster_test::Ft_Font ft;
    std::vector<parse::Outline> outlines;  // one per ASCII glyph
    std::vector<uint32_t> glyphs;
    float zones[HINT_ZONES];
};

Font_Set g_fonts[2] = {{"DejaVuSans", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", {}, {}, {}, {}},
                       {"Inter", "/usr/share/fonts/opentype/inter/Inter-Regular.otf", {}, {}, {}, {}}};
const float SIZES[] = {11, 13, 16, 24, 48};

bool load_fonts() {
    for (Font_Set& f : g_fonts) {
        if (!raster_test::ft_open(f.ft, f.path)) return false;
        for (uint32_t ch = 0x21; ch < 0x7f; ch++) {
            uint32_t g = FT_Get_Char_Index(f.ft.face, ch);
            parse::Outline o = parse::outline_make(base::heap_allocator());
            if (!raster_test::ft_outline(f.ft, g, o)) return false;
            f.glyphs.push_back(g);
            f.outlines.push_back(o);
        }
        auto at = [&](char c) -> const parse::Outline& { return f.outlines[size_t(c - 0x21)]; };
        float z[HINT_ZONES] = {float(at('p').y_min), float(at('o').y_min), 0, float(at('x').y_max),
                               float(at('o').y_max), float(at('H').y_max), float(at('O').y_max), float(at('l').y_max)};
        for (int i = 0; i < HINT_ZONES; i++) f.zones[i] = z[i];
    }
    return true;
}

// One pass of ours over the glyph set; returns the glyphs drawn.
size_t ours_pass(Font_Set& f, float size, Atlas& atlas) {
    Allocator scratch = base::arena_allocator(&base::g_scratch);
    size_t drawn = 0;
    for (const parse::Outline& o : f.outlines) {
        Hint_Map map = hint_map_make(f.zones, true, f.ft.units_per_em, size);
        Edge_List edges = edge_list_make(scratch, RASTER_EDGE_LIST_START);
        Bitmap bm;
        int32_t ox, oy;
        if (rasterize(o, f.ft.units_per_em, edges, 0, scratch, size, &map, bm, ox, oy) != Error::None) continue;
        Atlas_Slot slot;
        const float bearing[2] = {float(ox), float(oy)};
        if (atlas_pack_alpha(atlas, base::Span<const uint8_t>(bm.pixels.ptr, bm.pixels.len), bm.width, bm.height,
                             slot, bearing) == Error::None)
            drawn++;
    }
    base::arena_reset(base::g_scratch);
    // Keep the atlas from growing without end: a fresh one every few pages.
    if (atlas.pages_alpha.len > 4) {
        atlas_destroy(atlas);
        atlas = atlas_make(1024, 1024, base::heap_allocator());
    }
    return drawn;
}

size_t theirs_pass(Font_Set& f, float size) {
    FT_Set_Char_Size(f.ft.face, 0, FT_F26Dot6(size * 64), 72, 72);
    size_t drawn = 0;
    for (uint32_t g : f.glyphs) {
        if (FT_Load_Glyph(f.ft.face, g, FT_LOAD_NO_HINTING) != 0) continue;
        if (FT_Render_Glyph(f.ft.face->glyph, FT_RENDER_MODE_NORMAL) != 0) continue;
        benchmark::DoNotOptimize(f.ft.face->glyph->bitmap.buffer);
        drawn++;
    }
    return drawn;
}

void BM_Ours(benchmark::State& st) {
    Font_Set& f = g_fonts[st.range(0)];
    float size = SIZES[st.range(1)];
    Atlas atlas = atlas_make(1024, 1024, base::heap_allocator());
    size_t glyphs = 0;
    for (auto _ : st) glyphs += ours_pass(f, size, atlas);
    st.SetItemsProcessed(int64_t(glyphs));
    st.SetLabel(std::string(f.name) + " " + std::to_string(int(size)) + "px");
    atlas_destroy(atlas);
}

void BM_FreeType(benchmark::State& st) {
    Font_Set& f = g_fonts[st.range(0)];
    float size = SIZES[st.range(1)];
    size_t glyphs = 0;
    for (auto _ : st) glyphs += theirs_pass(f, size);
    st.SetItemsProcessed(int64_t(glyphs));
    st.SetLabel(std::string(f.name) + " " + std::to_string(int(size)) + "px");
}

void args(benchmark::internal::Benchmark* b) {
    for (int f = 0; f < 2; f++)
        for (int s = 0; s < 5; s++) b->Args({f, s});
}
BENCHMARK(BM_Ours)->Apply(args);
BENCHMARK(BM_FreeType)->Apply(args);

// Heap allocations per glyph once warm: ten passes after one warm-up pass.
void count_allocations() {
    for (Font_Set& f : g_fonts) {
        for (float size : SIZES) {
            Atlas atlas = atlas_make(1024, 1024, base::heap_allocator());
            ours_pass(f, size, atlas);
            long before = g_allocs.load();
            size_t glyphs = 0;
            for (int i = 0; i < 10; i++) glyphs += ours_pass(f, size, atlas);
            long ours = g_allocs.load() - before;
            theirs_pass(f, size);
            before = g_allocs.load();
            size_t theirs_glyphs = 0;
            for (int i = 0; i < 10; i++) theirs_glyphs += theirs_pass(f, size);
            long theirs = g_allocs.load() - before;
            printf("allocations per glyph, %s %g px: ours %.3f (atlas pages included), FreeType %.3f\n", f.name,
                   double(size), double(ours) / double(glyphs), double(theirs) / double(theirs_glyphs));
            atlas_destroy(atlas);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (!load_fonts()) {
        fprintf(stderr, "raster-bench: fonts missing\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    count_allocations();
    benchmark::Shutdown();
    return 0;
}
