// The shaper beside HarfBuzz on the file-name labels of label_corpus.py, in
// Inter Regular at 11 px, on the same font bytes. Google Benchmark, not a
// test:
//   build/release/tests/lettra/shape/shape_bench [--cold_repetitions=N]
//
// - miss: shape_run on every label (what a cache miss costs, scratch memory
//   reset after each label as a frame would) against hb_shape with one
//   reused buffer and the same features (Hb_Oracle);
// - hit: shape_text_cached of a 20-character label already in the cache;
// - before the benchmarks, the first-use builds of the Unicode tables and of
//   Inter's substitution filters in this fresh process are timed and printed,
//   then the miss side by side in one run: repetitions alternate between
//   the two shapers, each a pass over every label, and the medians print
//   with their min and max and the ratio of the medians.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "base/arena.h"
#include "lettra/bidi/property.h"
#include "lettra/cache.h"
#include "lettra/itemize/script.h"
#include "lettra/linebreak/engine.h"
#include "lettra/shape/filter.h"
#include "lettra/shape/indic_category.h"
#include "lettra/shape/joining.h"
#include "lettra/shape/shape.h"
#include "tests/lettra/shape/hb_oracle.h"

namespace {

constexpr float SIZE = 11;

const std::vector<std::string>& labels() {
    static std::vector<std::string> all = [] {
        std::vector<std::string> out;
        std::ifstream in(std::string(SHAPE_FIXTURES_DIR) + "/labels.txt");
        for (std::string l; std::getline(in, l);)
            if (!l.empty()) out.push_back(l);
        return out;
    }();
    return all;
}

shape::test::Both_Font& inter() {
    static shape::test::Both_Font f(shape::test::INTER_REGULAR);
    return f;
}

size_t total_bytes() {
    size_t n = 0;
    for (const std::string& l : labels()) n += l.size();
    return n;
}

void BM_miss_lettra(benchmark::State& state) {
    const lettra::Font* f = &inter().font;
    const base::Allocator heap = base::heap_allocator();
    size_t glyphs = 0;
    for (auto _ : state) {
        for (const std::string& l : labels()) {
            base::Buf<shape::Shaped_Glyph> g = shape::shape_run(f, l, parse::make_tag("latn"), SIZE, false, heap);
            glyphs += g.len;
            benchmark::DoNotOptimize(g.ptr);
            base::buf_free(g, heap);
            base::arena_reset(base::g_scratch);
        }
    }
    state.counters["labels"] = double(labels().size());
    state.counters["per_label_ns"] = benchmark::Counter(double(labels().size()) * double(state.iterations()) / 1e9,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(total_bytes()));
}
BENCHMARK(BM_miss_lettra)->Unit(benchmark::kMillisecond);

void BM_miss_harfbuzz(benchmark::State& state) {
    shape::test::Hb_Oracle hb(inter().hb, inter().font.units_per_em);
    for (auto _ : state) {
        for (const std::string& l : labels()) {
            hb.run(l, HB_SCRIPT_LATIN, HB_DIRECTION_LTR);
            benchmark::DoNotOptimize(hb_buffer_get_length(hb.buf));
        }
    }
    state.counters["labels"] = double(labels().size());
    state.counters["per_label_ns"] = benchmark::Counter(double(labels().size()) * double(state.iterations()) / 1e9,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(total_bytes()));
}
BENCHMARK(BM_miss_harfbuzz)->Unit(benchmark::kMillisecond);

// A hit: hashing the key (the 20 bytes included) and one comparison.
void BM_hit_20_chars(benchmark::State& state) {
    lettra::Cache cache = lettra::cache_make(base::heap_allocator(), 4096);
    const std::string label = "Quarterly report.pdf";  // 20 characters
    const lettra::Font* f = &inter().font;
    // A cache as full as a desktop's: the other labels are in it too.
    for (size_t i = 0; i < 1000 && i < labels().size(); i++)
        lettra::shape_text_cached(f, labels()[i], &cache, parse::make_tag("latn"), SIZE, false);
    lettra::shape_text_cached(f, label, &cache, parse::make_tag("latn"), SIZE, false);
    base::arena_reset(base::g_scratch);
    for (auto _ : state) {
        base::Span<const shape::Shaped_Glyph> g =
            lettra::shape_text_cached(f, label, &cache, parse::make_tag("latn"), SIZE, false);
        benchmark::DoNotOptimize(g.ptr);
    }
    lettra::cache_destroy(&cache);
}
BENCHMARK(BM_hit_20_chars);

double ms_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Each table's first use in this process: the ones built lazily (the line
// breaker's BMP classes and pair table) and the constant ones alike.
void time_first_use() {
    double total = 0;
    auto step = [&](const char* what, auto fn) {
        auto t0 = std::chrono::steady_clock::now();
        fn();
        double ms = ms_since(t0);
        total += ms;
        printf("first use: %-28s %8.3f ms\n", what, ms);
    };
    inter();  // loaded before timing: the filters step times only its own build
    step("Bidi_Class", [] { benchmark::DoNotOptimize(bidi::bidi_class(0x05D0)); });
    step("Script", [] { benchmark::DoNotOptimize(itemize::script_of(0x0E81)); });
    step("Joining_Type", [] { benchmark::DoNotOptimize(shape::joining_type(0x0628)); });
    step("Indic categories", [] {
        benchmark::DoNotOptimize(shape::syllabic_category(0x0915));
        benchmark::DoNotOptimize(shape::positional_category(0x093F));
    });
    step("Line_Break (BMP expansion)", [] { benchmark::DoNotOptimize(linebreak::line_break_class(0x4E00)); });
    step("line breaker (pair table)", [] {
        const uint32_t cps[] = {0x4E00, 'a', ' ', 'b', 0x0915};
        uint8_t allowed[5], mandatory[5];
        (void)linebreak::next_break(cps, allowed, mandatory);  // three arrays of 5
        benchmark::DoNotOptimize(allowed[1]);
    });
    step("GSUB filters of Inter", [] { benchmark::DoNotOptimize(shape::gsub_filters(inter().font)); });
    printf("first use: %-28s %8.3f ms\n", "total", total);
}

struct Spread {
    double median, min, max;
};

Spread spread(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    const double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    return {median, v.front(), v.back()};
}

// One pass over every label with each shaper per repetition, the shaper
// that goes first alternating, so that a burst of load on the machine
// falls on both.
void compare_cold(int repetitions) {
    const lettra::Font* f = &inter().font;
    const base::Allocator heap = base::heap_allocator();
    shape::test::Hb_Oracle hb(inter().hb, inter().font.units_per_em);
    auto lettra_pass = [&] {
        for (const std::string& l : labels()) {
            base::Buf<shape::Shaped_Glyph> g = shape::shape_run(f, l, parse::make_tag("latn"), SIZE, false, heap);
            benchmark::DoNotOptimize(g.ptr);
            base::buf_free(g, heap);
            base::arena_reset(base::g_scratch);
        }
    };
    auto hb_pass = [&] {
        for (const std::string& l : labels()) {
            hb.run(l, HB_SCRIPT_LATIN, HB_DIRECTION_LTR);
            benchmark::DoNotOptimize(hb_buffer_get_length(hb.buf));
        }
    };
    lettra_pass();  // warm the code and the filters; not counted
    hb_pass();
    std::vector<double> ours, theirs;
    for (int rep = 0; rep < repetitions; rep++) {
        for (int side = 0; side < 2; side++) {
            const bool lettra_now = (side == 0) == (rep % 2 == 0);
            auto t0 = std::chrono::steady_clock::now();
            if (lettra_now)
                lettra_pass();
            else
                hb_pass();
            (lettra_now ? ours : theirs).push_back(ms_since(t0) * 1e6 / double(labels().size()));
        }
    }
    const Spread a = spread(ours), b = spread(theirs);
    printf("cold shaping, %zu labels, %d interleaved repetitions, ns per label (median, min-max):\n",
           labels().size(), repetitions);
    printf("  shape_run  %8.0f  (%.0f-%.0f)\n", a.median, a.min, a.max);
    printf("  hb_shape   %8.0f  (%.0f-%.0f)\n", b.median, b.min, b.max);
    printf("  ratio      %8.2fx\n", a.median / b.median);
}

}  // namespace

int main(int argc, char** argv) {
    time_first_use();
    if (labels().empty() || !inter().ok) {
        fprintf(stderr, "shape_bench: labels or Inter missing (build the shape_fixtures target)\n");
        return 1;
    }
    // --cold_repetitions=N (15 by default; 1 for a run under callgrind).
    int repetitions = 15;
    for (int i = 1; i < argc; i++)
        if (sscanf(argv[i], "--cold_repetitions=%d", &repetitions) == 1) argv[i] = argv[0];
    compare_cold(repetitions < 1 ? 1 : repetitions);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
