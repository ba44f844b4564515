// Benchmark beside FreeType: the outlines of every glyph of Inter Regular.
// Ours: cff_glyph_outline (charstring run and flattening into on-curve
// points). FreeType: FT_Load_Glyph unscaled and unhinted, then
// FT_Outline_Decompose. Each side sums the coordinates it produces so that
// nothing is optimised away.
//
// Run: build/release/tests/lettra/parse/cff_outline_bench [font.otf]
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "lettra/parse/cff.h"
#include "lettra/parse/cff_charstring.h"
#include "lettra/parse/sfnt.h"

namespace {

// Times two outline readers on one font held in memory. main fills g_bytes before any benchmark
// runs and both benchmark functions just read it, so file access is not timed. Each opens the font
// and frees it outside its timed loop; one iteration is a pass over the glyph ids from 0 up.
std::string g_path = "/usr/share/fonts/opentype/inter/Inter-Regular.otf";
std::vector<uint8_t> g_bytes;

void bm_ours(benchmark::State& state) {
    using namespace parse;
    Allocator a = base::heap_allocator();
    Bytes data(g_bytes.data(), g_bytes.size());
    auto dir = parse_table_index(data, a);
    auto table = find_table(dir.value, data, make_tag("CFF "));
    auto cff = new_cff(table.value, a);
    if (!cff.ok()) {
        state.SkipWithError("no CFF table");
        return;
    }
    Outline o = outline_make(a);
    int64_t points = 0;
    for (auto _ : state) {
        int64_t sum = 0;
        for (int64_t g = 0; g < cff.value.num_glyphs; g++) {
            (void)cff_glyph_outline(cff.value, uint32_t(g), o);  // the fixture's glyphs are well formed
            for (const Outline_Point& p : o.points.span()) sum += p.x + p.y;
            // Grows over all iterations, so the average below divides by the iteration count as
            // well: 6000 points after 2 passes over 100 glyphs is 30 per glyph.
            points += int64_t(o.points.len);
        }
        benchmark::DoNotOptimize(sum);
    }
    // This flag multiplies by the iterations and divides by the time: 3000 glyphs, 10 iterations
    // and 0.5 s give 60000 glyphs/s.
    state.counters["glyphs/s"] = benchmark::Counter(double(cff.value.num_glyphs), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["points/glyph"] = double(points) / double(state.iterations()) / double(cff.value.num_glyphs);
    outline_destroy(o);
    cff_destroy(cff.value, a);
    table_index_destroy(dir.value, a);
}

struct Sum {
    long v = 0;
};
// FT_Outline_Decompose stops at the first non-zero return, hence the comma expression that adds
// and then yields 0.
int ft_move(const FT_Vector* p, void* u) { return static_cast<Sum*>(u)->v += p->x + p->y, 0; }
int ft_line(const FT_Vector* p, void* u) { return static_cast<Sum*>(u)->v += p->x + p->y, 0; }
int ft_conic(const FT_Vector* c, const FT_Vector* p, void* u) {
    return static_cast<Sum*>(u)->v += c->x + p->x + c->y + p->y, 0;
}
// Off-curve control points are added too, while bm_ours adds flattened points, so the two sums are
// not expected to match.
int ft_cubic(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* p, void* u) {
    return static_cast<Sum*>(u)->v += c1->x + c2->x + p->x + c1->y + c2->y + p->y, 0;
}

void bm_freetype(benchmark::State& state) {
    FT_Library lib;
    FT_Face face;
    // FreeType does not copy a memory font, so g_bytes must stay unchanged until FT_Done_Face.
    if (FT_Init_FreeType(&lib) || FT_New_Memory_Face(lib, g_bytes.data(), FT_Long(g_bytes.size()), 0, &face)) {
        state.SkipWithError("FreeType cannot open the font");
        return;
    }
    FT_Outline_Funcs funcs = {ft_move, ft_line, ft_conic, ft_cubic, 0, 0};
    for (auto _ : state) {
        Sum sum;
        for (FT_Long g = 0; g < face->num_glyphs; g++) {
            // With FT_LOAD_NO_SCALE no size has to be set on the face.
            if (FT_Load_Glyph(face, FT_UInt(g), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP)) continue;
            FT_Outline_Decompose(&face->glyph->outline, &funcs, &sum);
        }
        benchmark::DoNotOptimize(sum.v);
    }
    state.counters["glyphs/s"] = benchmark::Counter(double(face->num_glyphs), benchmark::Counter::kIsIterationInvariantRate);
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
}

BENCHMARK(bm_ours)->Name("all_glyphs/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(bm_freetype)->Name("all_glyphs/freetype")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Must precede the look at argv: it removes the benchmark flags it knows, which leaves the
    // font path as argv[1].
    benchmark::Initialize(&argc, argv);
    if (argc > 1) g_path = argv[1];
    std::ifstream f(g_path, std::ios::binary);
    g_bytes.assign(std::istreambuf_iterator<char>(f), {});
    if (g_bytes.empty()) {
        std::fprintf(stderr, "cff_outline_bench: cannot read %s\n", g_path.c_str());
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
