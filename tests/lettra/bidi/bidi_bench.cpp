// resolve_levels beside FriBidi. FriBidi gets UTF-32 and runs its type
// lookups, bracket lookups and fribidi_get_par_embedding_levels_ex;
// resolve_levels gets UTF-8 and does its own decoding and lookups, its
// memory from an arena reset after each string. Inputs:
// - the strings of BidiCharacterTest.txt (the build tree's copy), each
//   iteration resolving every string once (time per iteration);
// - 1000 file-name labels of the shaper's corpus (label_corpus.py), per
//   label, automatic direction;
// - the same 1000 labels each behind a Hebrew, Arabic or Persian word, as
//   right-to-left file names come.
// Every benchmark runs 15 times, the repetitions of all of them interleaved
// in random order; the output gives median, min and max, for the labels of
// the time for all 1000 (in microseconds, which is nanoseconds per label).
// Google Benchmark, not a test:
//   build/release/tests/lettra/bidi/bidi_bench
#include <benchmark/benchmark.h>
#include <fribidi.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/arena.h"
#include "base/utf8.h"
#include "lettra/bidi/resolve.h"
#include "tests/lettra/ucd_lines.h"

namespace {

// Holds one test string in both encodings, so that neither library is timed converting its input.
// The strings are parsed from the file once, before any timed loop, and both benchmarks walk the
// same list. Both also count code points rather than bytes, which makes their reported rates
// comparable.
struct Line {
    std::vector<uint32_t> cps;
    std::string text;
    int dir;  // 0 LTR, 1 RTL, 2 automatic
};

const std::vector<Line>& lines() {
    static std::vector<Line> all = [] {
        std::vector<Line> out;
        const char* dir = std::getenv("KELTA_BUILD_DIR");
        std::ifstream f(std::string(dir ? dir : "build/release") + "/ucd/BidiCharacterTest.txt");
        for (std::string l; std::getline(f, l);) {
            if (l.empty() || l[0] == '#') continue;
            Line line;
            line.cps = hex_list(l.substr(0, l.find(';')));
            line.text = utf8(line.cps);
            line.dir = l[l.find(';') + 1] - '0';
            out.push_back(std::move(line));
        }
        return out;
    }();
    return all;
}

void BM_resolve_levels(benchmark::State& state) {
    const std::vector<Line>& all = lines();
    if (all.empty()) state.SkipWithError("no BidiCharacterTest.txt: set KELTA_BUILD_DIR");
    base::Arena arena;
    base::Allocator a = base::arena_allocator(&arena);
    size_t chars = 0;
    for (auto _ : state) {
        for (const Line& l : all) {
            const bool rtl = l.dir == 2 ? bidi::auto_direction_rtl(l.text) : l.dir == 1;
            bidi::Levels r = bidi::resolve_levels(l.text, rtl, a);
            benchmark::DoNotOptimize(r.levels.data());
            chars += l.cps.size();
            base::arena_reset(arena);
        }
    }
    base::arena_free_all(arena);
    state.SetItemsProcessed(int64_t(chars));
}

// FriBidi's embedding levels of one paragraph, its classes and brackets
// looked up first, in buffers kept from one call to the next as a caller of
// its API would keep them.
struct Fribidi_Buffers {
    std::vector<FriBidiCharType> types;
    std::vector<FriBidiBracketType> brackets;
    std::vector<FriBidiLevel> levels;
};

FriBidiLevel fribidi_levels(Fribidi_Buffers& b, const std::vector<uint32_t>& cps, FriBidiParType base) {
    const FriBidiStrIndex n = FriBidiStrIndex(cps.size());
    b.types.resize(size_t(n));
    b.brackets.resize(size_t(n));
    b.levels.resize(size_t(n));
    const FriBidiChar* s = reinterpret_cast<const FriBidiChar*>(cps.data());
    fribidi_get_bidi_types(s, n, b.types.data());
    fribidi_get_bracket_types(s, n, b.types.data(), b.brackets.data());
    return fribidi_get_par_embedding_levels_ex(b.types.data(), b.brackets.data(), n, &base, b.levels.data());
}

void BM_fribidi(benchmark::State& state) {
    const std::vector<Line>& all = lines();
    if (all.empty()) state.SkipWithError("no BidiCharacterTest.txt: set KELTA_BUILD_DIR");
    Fribidi_Buffers buffers;
    size_t chars = 0;
    for (auto _ : state) {
        for (const Line& l : all) {
            const FriBidiParType base = l.dir == 2 ? FRIBIDI_PAR_ON : l.dir == 1 ? FRIBIDI_PAR_RTL : FRIBIDI_PAR_LTR;
            benchmark::DoNotOptimize(fribidi_levels(buffers, l.cps, base));
            chars += l.cps.size();
        }
    }
    state.SetItemsProcessed(int64_t(chars));
}

struct Label {
    std::vector<uint32_t> cps;
    std::string text;
};

Label make_label(std::string text) {
    Label l;
    for (size_t i = 0; i < text.size();) l.cps.push_back(base::utf8_next(text, &i));
    l.text = std::move(text);
    return l;
}

// The first 1000 labels of the corpus; with rtl, each behind a word of a
// right-to-left script.
std::vector<Label> load_labels(bool rtl) {
    static const char* const words[] = {
        "\xd7\x93\xd7\x95\xd7\x97",                                  // Hebrew "report"
        "\xd7\xaa\xd7\x9e\xd7\x95\xd7\xa0\xd7\x94",                      // Hebrew "picture"
        "\xd8\xaa\xd9\x82\xd8\xb1\xd9\x8a\xd8\xb1",                      // Arabic "report"
        "\xd9\x85\xd9\x84\xd9\x81",                                  // Arabic "file"
        "\xd9\x86\xd8\xa7\xd9\x85\xd9\x87\xe2\x80\x8c\xd9\x87\xd8\xa7",      // Persian "letters", ZWNJ
        "\xd7\xa7\xd7\x95\xd7\x91\xd7\xa5 (2)",                          // Hebrew "file (2)"
    };
    std::vector<Label> out;
    std::ifstream in(LABELS_FILE);
    for (std::string l; std::getline(in, l) && out.size() < 1000;) {
        if (l.empty()) continue;
        if (rtl) l = std::string(words[out.size() % std::size(words)]) + " " + l;
        out.push_back(make_label(std::move(l)));
    }
    return out;
}

const std::vector<Label>& labels(bool rtl) {
    static const std::vector<Label> latin = load_labels(false), right_to_left = load_labels(true);
    return rtl ? right_to_left : latin;
}

void BM_labels_resolve_levels(benchmark::State& state, bool rtl) {
    const std::vector<Label>& all = labels(rtl);
    if (all.size() < 1000) state.SkipWithError("no label corpus: build shape_fixtures");
    base::Arena arena;
    base::Allocator a = base::arena_allocator(&arena);
    for (auto _ : state) {
        for (const Label& l : all) {
            bidi::Levels r = bidi::resolve_levels(l.text, bidi::auto_direction_rtl(l.text), a);
            benchmark::DoNotOptimize(r.levels.data());
            base::arena_reset(arena);
        }
    }
    base::arena_free_all(arena);
}

void BM_labels_fribidi(benchmark::State& state, bool rtl) {
    const std::vector<Label>& all = labels(rtl);
    if (all.size() < 1000) state.SkipWithError("no label corpus: build shape_fixtures");
    Fribidi_Buffers buffers;
    for (auto _ : state) {
        for (const Label& l : all) {
            benchmark::DoNotOptimize(fribidi_levels(buffers, l.cps, FRIBIDI_PAR_ON));
        }
    }
}

double smallest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
double largest(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

benchmark::internal::Benchmark* repeated(benchmark::internal::Benchmark* b) {
    return b->Repetitions(15)
        ->ReportAggregatesOnly(true)
        ->ComputeStatistics("min", smallest)
        ->ComputeStatistics("max", largest);
}

void label_benchmark(const char* name, void (*fn)(benchmark::State&, bool), bool rtl) {
    repeated(benchmark::RegisterBenchmark(name, fn, rtl)->Unit(benchmark::kMicrosecond));
}

}  // namespace

int main(int argc, char** argv) {
    repeated(benchmark::RegisterBenchmark("bidi_character_test/resolve_levels", BM_resolve_levels)
                 ->Unit(benchmark::kMillisecond));
    repeated(benchmark::RegisterBenchmark("bidi_character_test/fribidi", BM_fribidi)->Unit(benchmark::kMillisecond));
    label_benchmark("labels_latin/resolve_levels", BM_labels_resolve_levels, false);
    label_benchmark("labels_latin/fribidi", BM_labels_fribidi, false);
    label_benchmark("labels_rtl/resolve_levels", BM_labels_resolve_levels, true);
    label_benchmark("labels_rtl/fribidi", BM_labels_fribidi, true);
    // Repetitions of different benchmarks interleaved, so that a change of
    // machine load falls on both sides.
    std::vector<char*> args(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave.data());
    int n = int(args.size());
    benchmark::Initialize(&n, args.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
