// Font parsing beside FreeType, on the same bytes in memory:
//   Open      the directory and required tables vs FT_New_Memory_Face
//   Outlines  every glyph's unscaled outline vs FT_Load_Glyph with
//             FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING
//   CmapBmp   every BMP code point through cmap_lookup vs FT_Get_Char_Index
// on DejaVu Sans (format 12 map, composites), Noto Sans Arabic (format 4)
// and Droid Sans Fallback (49,382 glyphs).
//
// usage: lettra_parse_bench [--benchmark_filter=...]; KELTA_BUILD_DIR is not
// needed (only Debian's fonts are read).
#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "tests/lettra/bench/fonts.h"

namespace {

// Times three jobs, each as a pair of benchmarks that differ only in the library doing the work,
// with the benchmark argument choosing one of three fonts. The font files are read once, and both
// sides then borrow the same bytes. The open pair builds and destroys its parsed state inside
// every iteration, while the outline and code point pairs open the font before the loop and time
// only the walk. Totals are handed to DoNotOptimize so that the compiler cannot drop the loops as
// dead work.
struct Bench_Font {
    const char* name;
    std::vector<uint8_t> bytes;
};

// The first call reads all three files, even when the filter selects one font. Later calls only
// index the array, so which must be 0 to 2, and the returned bytes stay valid until the program
// exits.
const Bench_Font& font(int which) {
    static const Bench_Font fonts[] = {
        {"DejaVuSans", bench::read_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")},
        {"NotoSansArabic", bench::read_file("/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf")},
        {"DroidSansFallback", bench::read_file("/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf")},
    };
    return fonts[which];
}

FT_Library ft_library() {
    static FT_Library lib = [] {
        FT_Library l = nullptr;
        FT_Init_FreeType(&l);
        return l;
    }();
    return lib;
}

// The readers the font loader runs, over the borrowed bytes.
void ours_open(benchmark::State& state) {
    using namespace parse;
    const Bench_Font& f = font(int(state.range(0)));
    state.SetLabel(f.name);
    Bytes data(f.bytes.data(), f.bytes.size());
    Allocator a = base::heap_allocator();
    for (auto _ : state) {
        // The index comes first because every find_table call searches it. The order below matters
        // too: hmtx needs counts from hhea and maxp, and loca needs the offset format from head
        // and the glyph count from maxp.
        auto idx = parse_table_index(data, a);
        auto get = [&](Tag tag) { return find_table(idx.value, data, tag).value; };
        auto head = parse_head(get(make_tag("head")));
        auto maxp = parse_maxp(get(make_tag("maxp")));
        auto hhea = parse_hhea(get(make_tag("hhea")));
        auto cmap = parse_cmap(get(make_tag("cmap")), a);
        auto hmtx = parse_hmtx(get(make_tag("hmtx")), hhea.value.number_of_h_metrics, maxp.value.num_glyphs);
        auto loca = parse_loca(get(make_tag("loca")), head.value.index_to_loc_format, maxp.value.num_glyphs, a);
        if (!idx.ok() || !head.ok() || !cmap.ok() || !hmtx.ok() || !loca.ok()) state.SkipWithError("open failed");
        benchmark::DoNotOptimize(loca.value.offsets.ptr);
        // These three were built with the allocator, so they are freed with it in each iteration;
        // the measured time therefore includes allocation and release.
        loca_destroy(loca.value, a);
        cmap_destroy(cmap.value, a);
        table_index_destroy(idx.value, a);
    }
}

void freetype_open(benchmark::State& state) {
    const Bench_Font& f = font(int(state.range(0)));
    state.SetLabel(f.name);
    for (auto _ : state) {
        FT_Face face;
        // A nonzero result is an error. FreeType does not copy the buffer, so the bytes must
        // outlive the face.
        if (FT_New_Memory_Face(ft_library(), f.bytes.data(), FT_Long(f.bytes.size()), 0, &face)) {
            state.SkipWithError("FT_New_Memory_Face failed");
            // SkipWithError does not leave the loop by itself, and face holds nothing usable after
            // a failed open.
            break;
        }
        benchmark::DoNotOptimize(face->num_glyphs);
        FT_Done_Face(face);
    }
}

void ours_outlines(benchmark::State& state) {
    const Bench_Font& f = font(int(state.range(0)));
    state.SetLabel(f.name);
    bench::Test_Font t;
    bench::open_font(t, f.bytes);
    if (!t.ok()) return state.SkipWithError("open failed");
    // One outline serves all glyphs and iterations, so its storage can be reused.
    parse::Outline o = parse::outline_make(base::heap_allocator());
    size_t points = 0;
    for (auto _ : state) {
        for (uint32_t g = 0; g < t.maxp.num_glyphs; g++) {
            // Emptied, storage kept, as the text engine's outline entry does.
            o.points.len = 0;
            o.contour_ends.len = 0;
            // A glyph that fails counts its points so far; the timing is the point.
            (void)parse::glyf_outline(t.glyf, t.loca, g, o);
            points += o.points.len;
        }
    }
    parse::outline_destroy(o);
    state.SetItemsProcessed(int64_t(state.iterations()) * t.maxp.num_glyphs);
    benchmark::DoNotOptimize(points);
}

void freetype_outlines(benchmark::State& state) {
    const Bench_Font& f = font(int(state.range(0)));
    state.SetLabel(f.name);
    FT_Face face;
    if (FT_New_Memory_Face(ft_library(), f.bytes.data(), FT_Long(f.bytes.size()), 0, &face))
        return state.SkipWithError("FT_New_Memory_Face failed");
    size_t points = 0;
    for (auto _ : state) {
        for (FT_Long g = 0; g < face->num_glyphs; g++) {
            // Unscaled loading needs no character size set beforehand. Each load overwrites the
            // face's single glyph slot, so the point count is read before the next one.
            FT_Load_Glyph(face, FT_UInt(g), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING);
            points += size_t(face->glyph->outline.n_points);
        }
    }
    // The glyph count is read from the face, so this must come before FT_Done_Face.
    state.SetItemsProcessed(int64_t(state.iterations()) * face->num_glyphs);
    FT_Done_Face(face);
    benchmark::DoNotOptimize(points);
}

void ours_cmap_bmp(benchmark::State& state) {
    const Bench_Font& f = font(int(state.range(0)));
    state.SetLabel(f.name);
    bench::Test_Font t;
    bench::open_font(t, f.bytes);
    if (!t.ok()) return state.SkipWithError("open failed");
    // Unsigned, so wrapping over many iterations is well defined; the value only keeps the lookups
    // alive.
    uint32_t sum = 0;
    for (auto _ : state)
        for (int32_t cp = 0; cp < 0x10000; cp++) sum += parse::cmap_lookup(t.cmap, cp);
    state.SetItemsProcessed(int64_t(state.iterations()) * 0x10000);
    benchmark::DoNotOptimize(sum);
}

void freetype_cmap_bmp(benchmark::State& state) {
    const Bench_Font& f = font(int(state.range(0)));
    state.SetLabel(f.name);
    FT_Face face;
    // Opening a face selects a Unicode character map when the font has one, so none is chosen
    // here.
    if (FT_New_Memory_Face(ft_library(), f.bytes.data(), FT_Long(f.bytes.size()), 0, &face))
        return state.SkipWithError("FT_New_Memory_Face failed");
    uint32_t sum = 0;
    for (auto _ : state)
        for (FT_ULong cp = 0; cp < 0x10000; cp++) sum += FT_Get_Char_Index(face, cp);
    state.SetItemsProcessed(int64_t(state.iterations()) * 0x10000);
    FT_Done_Face(face);
    benchmark::DoNotOptimize(sum);
}

// DenseRange includes both ends, giving arguments 0, 1 and 2.
BENCHMARK(ours_open)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(freetype_open)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(ours_outlines)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(freetype_outlines)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(ours_cmap_bmp)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(freetype_cmap_bmp)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
