// layout_paragraph on warm labels, as the toolkit calls it every frame:
// the font stack of Inter and the emoji font, automatic direction, no
// wrapping, lines in the per-frame scratch arena (reset after each pass).
// Google Benchmark, not a test:
//   build/release/tests/lettra/lettra_layout_bench
//
// - 1000 labels of the shaper's corpus, all in the cache: per label;
// - the same 1000 labels with an empty cache each pass (every run shaped);
// - one 20-character label; a Hebrew file name (bidi and a mirrored pair).
// scripts/bench_ab runs two builds of this program in turns (before and
// after a change) and prints the medians with min and max of each.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <vector>

#include "base/arena.h"
#include "lettra/layout.h"
#include "tests/lettra/bench/fonts.h"
#include "tests/lettra/layout_fonts.h"

namespace {

using namespace lettra;
using lettra::test::INTER_PATH;
using lettra::test::Loaded;

struct Setup {
    Loaded inter{INTER_PATH};
    Loaded emoji{bench::twemoji_path()};
    const Font* stack[2] = {&inter.font, &emoji.font};
    Cache cache = cache_make(base::heap_allocator(), 4096);
    std::vector<std::string> labels;
    Layout_Params params;

    Setup() {
        std::ifstream in(std::string(LABELS_FILE));
        for (std::string l; std::getline(in, l) && labels.size() < 1000;)
            if (!l.empty()) labels.push_back(l);
        params.fonts = stack;
        params.size = 11;
        params.direction = Paragraph_Direction::Auto;
        params.max_width = 0;
    }
};

Setup& setup() {
    static Setup s;
    return s;
}

void lay_out(Setup& s, const std::string& text, base::Allocator scratch) {
    Layout_Result r = layout_paragraph(text, &s.params, &s.cache, scratch);
    benchmark::DoNotOptimize(r.lines.ptr);
}

void BM_layout_1000_labels_warm(benchmark::State& state) {
    Setup& s = setup();
    const base::Allocator scratch = base::arena_allocator(&base::g_scratch);
    for (const std::string& l : s.labels) lay_out(s, l, scratch);  // warm the cache
    base::arena_reset(base::g_scratch);
    for (auto _ : state) {
        for (const std::string& l : s.labels) lay_out(s, l, scratch);
        base::arena_reset(base::g_scratch);
    }
    state.counters["per_label_ns"] = benchmark::Counter(double(s.labels.size()) * double(state.iterations()) / 1e9,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_layout_1000_labels_warm)->Unit(benchmark::kMicrosecond);

void BM_layout_1000_labels_cold(benchmark::State& state) {
    Setup& s = setup();
    const base::Allocator scratch = base::arena_allocator(&base::g_scratch);
    for (auto _ : state) {
        state.PauseTiming();
        cache_destroy(&s.cache);
        s.cache = cache_make(base::heap_allocator(), 4096);
        state.ResumeTiming();
        for (const std::string& l : s.labels) {
            lay_out(s, l, scratch);
            base::arena_reset(base::g_scratch);
        }
    }
    state.counters["per_label_ns"] = benchmark::Counter(double(s.labels.size()) * double(state.iterations()) / 1e9,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_layout_1000_labels_cold)->Unit(benchmark::kMicrosecond);

void BM_layout_one(benchmark::State& state, const std::string& text) {
    Setup& s = setup();
    const base::Allocator scratch = base::arena_allocator(&base::g_scratch);
    lay_out(s, text, scratch);
    size_t n = 0;
    for (auto _ : state) {
        lay_out(s, text, scratch);
        if (++n == 256) {  // a frame of 256 labels
            base::arena_reset(base::g_scratch);
            n = 0;
        }
    }
    base::arena_reset(base::g_scratch);
}
BENCHMARK_CAPTURE(BM_layout_one, latin_20_chars, std::string("Quarterly report.pdf"));
BENCHMARK_CAPTURE(BM_layout_one, hebrew_name, std::string("\xd7\x92\xd7\xa8\xd7\xa1\xd7\x94 (2).txt"));

}  // namespace

BENCHMARK_MAIN();
