// Linear work on hostile and real text, 10 to 100,000 code points: the
// grapheme cluster scan (every cluster start, and one cut at the end) and
// the shaper's canonical composition in Inter. Google Benchmark, not a test;
// each family reports its complexity fit (expect O(N)):
//   build/release/tests/lettra/grapheme/text_sequence_bench
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "base/arena.h"
#include "base/utf8.h"
#include "lettra/grapheme/grapheme.h"
#include "lettra/lettra.h"
#include "lettra/shape/compose.h"
#include "tests/lettra/bench/fonts.h"
#include "tests/lettra/ucd_lines.h"

namespace {

// The inputs: one unit repeated to n code points.
const std::vector<uint32_t> UNITS[] = {
    {0x200D},                       // ZWJ
    {0xFE0F},                       // VS16
    {0x1F1EB},                      // regional indicators
    {0x0301},                       // one mark
    {'e', 0x0301, 0x0323, 0x0302},  // a letter and three marks, out of order
    {0x1F468, 0x200D, 0x1F469},     // a ZWJ chain
    {'J', 'o', 's', 'e', 0x0301, ' '},  // a decomposed word
};
const char* const UNIT_NAMES[] = {"zwj", "vs16", "regional", "mark", "letter_marks", "zwj_chain", "word"};

std::vector<uint32_t> cps_of(size_t unit, size_t n) {
    std::vector<uint32_t> out;
    while (out.size() < n) out.push_back(UNITS[unit][out.size() % UNITS[unit].size()]);
    return out;
}

void BM_clusters(benchmark::State& state, size_t unit) {
    const std::string text = utf8(cps_of(unit, size_t(state.range(0))));
    for (auto _ : state) {
        grapheme::Cluster_State s;
        size_t n = 0;
        for (size_t i = 0; i < text.size();) n += grapheme::cluster_starts(s, base::utf8_next(text, &i));
        n += grapheme::cluster_floor(text, text.size() - 1);
        benchmark::DoNotOptimize(n);
    }
    state.SetComplexityN(state.range(0));
}

struct Inter {
    std::vector<uint8_t> bytes = bench::read_file("/usr/share/fonts/opentype/inter/Inter-Regular.otf");
    lettra::Font font{};
    Inter() { font = lettra::font_load(base::Bytes(bytes.data(), bytes.size()), base::heap_allocator()).value; }
};

void BM_compose(benchmark::State& state, size_t unit) {
    static Inter inter;
    const std::vector<uint32_t> cps = cps_of(unit, size_t(state.range(0)));
    const base::Allocator scratch = base::arena_allocator(&base::g_scratch);
    for (auto _ : state) {
        shape::Char_Run r;
        const size_t n = cps.size();
        if (!base::buf_reserve(r.glyphs, scratch, n) || !base::buf_reserve(r.clusters, scratch, n) ||
            !base::buf_reserve(r.ignorable, scratch, n) || !base::buf_reserve(r.cps, scratch, n)) {
            state.SkipWithError("out of scratch memory");
            break;
        }
        for (size_t i = 0; i < n; i++) {
            r.glyphs.ptr[r.glyphs.len++] = lettra::font_char_glyph(inter.font, cps[i]);
            r.clusters.ptr[r.clusters.len++] = uint32_t(i);
            r.ignorable.ptr[r.ignorable.len++] = false;
            r.cps.ptr[r.cps.len++] = cps[i];
        }
        shape::compose_run(inter.font, r, scratch);
        benchmark::DoNotOptimize(r.glyphs.len);
        base::arena_reset(base::g_scratch);
    }
    state.SetComplexityN(state.range(0));
}

int register_all() {
    for (size_t u = 0; u < std::size(UNITS); u++) {
        benchmark::RegisterBenchmark((std::string("clusters/") + UNIT_NAMES[u]).c_str(), BM_clusters, u)
            ->RangeMultiplier(10)->Range(10, 100000)->Complexity(benchmark::oN);
        benchmark::RegisterBenchmark((std::string("compose/") + UNIT_NAMES[u]).c_str(), BM_compose, u)
            ->RangeMultiplier(10)->Range(10, 100000)->Complexity(benchmark::oN);
    }
    return 0;
}
const int registered = register_all();

}  // namespace

BENCHMARK_MAIN();
