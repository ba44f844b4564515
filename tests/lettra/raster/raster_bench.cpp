// Glyph rasterising beside FreeType's smooth rasteriser, on the ASCII glyphs
// of DejaVu Sans and Inter Regular at 11, 13, 16, 24 and 48 px.
//   BM_Ours:     raster_glyph: the font's outline -> hint map -> rasterize ->
//                pack into the atlas
//   BM_FreeType: FT_Load_Glyph unhinted -> FT_Render_Glyph (normal, smooth)
// and, to show where the time goes, each side's outline step alone
// (BM_Ours_Outline: font_glyph_outline; BM_FreeType_Load: FT_Load_Glyph
// unhinted) and ours without it (BM_Ours_Raster: hint map -> rasterize ->
// pack over outlines read once up front).
// Each iteration is one pass over the 94 glyphs, like one frame of misses:
// the scratch arena is reset after it. After the timings the program counts
// the heap allocations per glyph in that steady state (malloc is wrapped)
// and the outline points per glyph.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/arena.h"
#include "lettra/raster/atlas.h"
#include "lettra/raster/glyph.h"
#include "lettra/raster/limits.h"
#include "lettra/raster/raster.h"
#include "tests/lettra/raster/ft_outline.h"
#include "tests/lettra/raster/loaded_font.h"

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
    raster_test::Loaded_Font* ours = nullptr;
    std::vector<uint16_t> glyphs;          // ours and FreeType's: the same ids
    std::vector<parse::Outline> outlines;  // ours, read once, for BM_Ours_Raster
};

Font_Set g_fonts[2] = {{"DejaVuSans", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", {}, nullptr, {}, {}},
                       {"Inter", "/usr/share/fonts/opentype/inter/Inter-Regular.otf", {}, nullptr, {}, {}}};
const float SIZES[] = {11, 13, 16, 24, 48};

bool load_fonts() {
    for (Font_Set& f : g_fonts) {
        if (!raster_test::ft_open(f.ft, f.path)) return false;
        f.ours = new raster_test::Loaded_Font(f.path);
        if (!f.ours->ok()) return false;
        for (uint32_t ch = 0x21; ch < 0x7f; ch++) {
            uint16_t g = f.ours->glyph(ch);
            if (g == 0 || g != FT_Get_Char_Index(f.ft.face, ch)) return false;
            parse::Outline o = parse::outline_make(base::heap_allocator());
            if (lettra::font_glyph_outline(f.ours->font, g, o) != Error::None) return false;
            f.glyphs.push_back(g);
            f.outlines.push_back(o);
        }
    }
    return true;
}

// Keeps the atlas from growing without end: a fresh one every few pages.
void end_pass(Atlas& atlas) {
    base::arena_reset(base::g_scratch);
    if (atlas.pages_alpha.len > 4) {
        atlas_destroy(atlas);
        atlas = atlas_make(1024, 1024, base::heap_allocator());
    }
}

// One pass of ours over the glyph set; returns the glyphs drawn.
size_t ours_pass(Font_Set& f, float size, Atlas& atlas) {
    size_t drawn = 0;
    for (uint16_t g : f.glyphs) {
        Atlas_Slot slot;
        if (raster_glyph(f.ours->font, g, 0, atlas, slot, size) == Error::None && slot.px_size[0] != 0) drawn++;
    }
    end_pass(atlas);
    return drawn;
}

size_t ours_outline_pass(Font_Set& f) {
    parse::Outline o = parse::outline_make(base::arena_allocator(&base::g_scratch));
    size_t points = 0;
    for (uint16_t g : f.glyphs) {
        if (lettra::font_glyph_outline(f.ours->font, g, o) == Error::None) points += o.points.len;
    }
    base::arena_reset(base::g_scratch);
    return points;
}

size_t ours_raster_pass(Font_Set& f, float size, Atlas& atlas) {
    Allocator scratch = base::arena_allocator(&base::g_scratch);
    size_t drawn = 0;
    for (const parse::Outline& o : f.outlines) {
        Hint_Map map = font_hint_map(f.ours->font, size);
        Edge_List edges = edge_list_make(scratch, RASTER_EDGE_LIST_START);
        Bitmap bm;
        int32_t ox, oy;
        if (rasterize(o, f.ours->font.units_per_em, edges, 0, scratch, size, map.valid ? &map : nullptr, bm, ox,
                      oy) != Error::None)
            continue;
        Atlas_Slot slot;
        const float bearing[2] = {float(ox), float(oy)};
        if (atlas_pack_alpha(atlas, base::Span<const uint8_t>(bm.pixels.ptr, bm.pixels.len), bm.width, bm.height,
                             slot, bearing) == Error::None)
            drawn++;
    }
    end_pass(atlas);
    return drawn;
}

size_t theirs_pass(Font_Set& f, float size, bool render) {
    FT_Set_Char_Size(f.ft.face, 0, FT_F26Dot6(size * 64), 72, 72);
    size_t drawn = 0;
    for (uint32_t g : f.glyphs) {
        if (FT_Load_Glyph(f.ft.face, g, FT_LOAD_NO_HINTING) != 0) continue;
        if (render && FT_Render_Glyph(f.ft.face->glyph, FT_RENDER_MODE_NORMAL) != 0) continue;
        benchmark::DoNotOptimize(f.ft.face->glyph->bitmap.buffer);
        drawn++;
    }
    return drawn;
}

void label(benchmark::State& st, const Font_Set& f, float size, size_t glyphs) {
    st.SetItemsProcessed(int64_t(glyphs));
    st.SetLabel(std::string(f.name) + " " + std::to_string(int(size)) + "px");
}

void BM_Ours(benchmark::State& st) {
    Font_Set& f = g_fonts[st.range(0)];
    float size = SIZES[st.range(1)];
    Atlas atlas = atlas_make(1024, 1024, base::heap_allocator());
    size_t glyphs = 0;
    for (auto _ : st) glyphs += ours_pass(f, size, atlas);
    label(st, f, size, glyphs);
    atlas_destroy(atlas);
}

void BM_FreeType(benchmark::State& st) {
    Font_Set& f = g_fonts[st.range(0)];
    float size = SIZES[st.range(1)];
    size_t glyphs = 0;
    for (auto _ : st) glyphs += theirs_pass(f, size, true);
    label(st, f, size, glyphs);
}

void BM_Ours_Raster(benchmark::State& st) {
    Font_Set& f = g_fonts[st.range(0)];
    float size = SIZES[st.range(1)];
    Atlas atlas = atlas_make(1024, 1024, base::heap_allocator());
    size_t glyphs = 0;
    for (auto _ : st) glyphs += ours_raster_pass(f, size, atlas);
    label(st, f, size, glyphs);
    atlas_destroy(atlas);
}

// The outline steps do not depend on the size: one run per font.
void BM_Ours_Outline(benchmark::State& st) {
    Font_Set& f = g_fonts[st.range(0)];
    size_t glyphs = 0;
    for (auto _ : st) {
        benchmark::DoNotOptimize(ours_outline_pass(f));
        glyphs += f.glyphs.size();
    }
    st.SetItemsProcessed(int64_t(glyphs));
    st.SetLabel(f.name);
}

void BM_FreeType_Load(benchmark::State& st) {
    Font_Set& f = g_fonts[st.range(0)];
    size_t glyphs = 0;
    for (auto _ : st) glyphs += theirs_pass(f, 16, false);
    st.SetItemsProcessed(int64_t(glyphs));
    st.SetLabel(f.name);
}

void args(benchmark::internal::Benchmark* b) {
    for (int f = 0; f < 2; f++)
        for (int s = 0; s < 5; s++) b->Args({f, s});
}
BENCHMARK(BM_Ours)->Apply(args);
BENCHMARK(BM_FreeType)->Apply(args);
BENCHMARK(BM_Ours_Raster)->Apply(args);
BENCHMARK(BM_Ours_Outline)->DenseRange(0, 1);
BENCHMARK(BM_FreeType_Load)->DenseRange(0, 1);

// Heap allocations per glyph once warm: ten passes after one warm-up pass.
void count_allocations() {
    for (Font_Set& f : g_fonts) {
        size_t points = 0;
        for (const parse::Outline& o : f.outlines) points += o.points.len;
        printf("%s: %.0f outline points per glyph on average\n", f.name, double(points) / double(f.outlines.size()));
        for (float size : SIZES) {
            // Edges the filler keeps: those crossing a sample line.
            Edge_List edges = edge_list_make(base::heap_allocator(), 256);
            size_t kept = 0;
            for (const parse::Outline& o : f.outlines) {
                Bitmap bm;
                int32_t ox, oy;
                Hint_Map map = font_hint_map(f.ours->font, size);
                if (rasterize(o, f.ours->font.units_per_em, edges, 0, base::heap_allocator(), size, &map, bm, ox,
                              oy) == Error::None)
                    kept += edges.edges.len;
                bitmap_destroy(bm);
            }
            edge_list_destroy(edges);
            base::arena_reset(base::g_scratch);
            printf("%s %g px: %.0f edges kept per glyph\n", f.name, double(size), double(kept) / double(f.outlines.size()));
            Atlas atlas = atlas_make(1024, 1024, base::heap_allocator());
            ours_pass(f, size, atlas);
            long before = g_allocs.load();
            size_t glyphs = 0;
            for (int i = 0; i < 10; i++) glyphs += ours_pass(f, size, atlas);
            long ours = g_allocs.load() - before;
            theirs_pass(f, size, true);
            before = g_allocs.load();
            size_t theirs_glyphs = 0;
            for (int i = 0; i < 10; i++) theirs_glyphs += theirs_pass(f, size, true);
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
    // --no_allocations: timings only (for profiling one benchmark).
    bool allocations = true;
    for (int i = 1; i < argc; i++)
        if (std::string(argv[i]) == "--no_allocations") allocations = false;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (allocations) count_allocations();
    benchmark::Shutdown();
    return 0;
}
