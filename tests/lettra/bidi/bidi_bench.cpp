// resolve_levels beside FriBidi on the strings of BidiCharacterTest.txt
// (the build tree's copy). Each iteration resolves every string once.
// FriBidi gets UTF-32 and runs its type lookups, bracket lookups and
// fribidi_get_par_embedding_levels_ex; resolve_levels gets UTF-8 and does
// its own decoding and lookups. Google Benchmark, not a test:
//   build/release/tests/lettra/bidi/bidi_bench
#include <benchmark/benchmark.h>
#include <fribidi.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/arena.h"
#include "base/utf8.h"
#include "lettra/bidi/resolve.h"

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

// A line starting "05D0 0028;1;" becomes two code points, three bytes of UTF-8 (two for U+05D0,
// one for the bracket) and dir 1. The fields after the direction are not used. A file that cannot
// be opened gives an empty list, which the benchmarks report.
const std::vector<Line>& lines() {
    static std::vector<Line> all = [] {
        std::vector<Line> out;
        const char* dir = std::getenv("KELTA_BUILD_DIR");
        std::ifstream f(std::string(dir ? dir : "build/release") + "/ucd/BidiCharacterTest.txt");
        for (std::string l; std::getline(f, l);) {
            if (l.empty() || l[0] == '#') continue;
            Line line;
            std::istringstream cs(l.substr(0, l.find(';')));
            for (std::string h; cs >> h;) line.cps.push_back(uint32_t(std::stoul(h, nullptr, 16)));
            for (uint32_t cp : line.cps) {
                char b[4];
                line.text.append(b, size_t(base::utf8_encode(cp, b)));
            }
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
            // Finding the automatic direction belongs in the timed part, because FriBidi does the
            // same work when it is given FRIBIDI_PAR_ON.
            const bool rtl = l.dir == 2 ? bidi::auto_direction_rtl(l.text) : l.dir == 1;
            bidi::Levels r = bidi::resolve_levels(l.text, rtl, a);
            benchmark::DoNotOptimize(r.levels.data());
            chars += l.cps.size();
            // The levels live in the arena, so this must follow their last use; resetting per
            // string keeps memory from piling up over the iterations.
            base::arena_reset(arena);
        }
    }
    base::arena_free_all(arena);
    state.SetItemsProcessed(int64_t(chars));
}
BENCHMARK(BM_resolve_levels)->Unit(benchmark::kMillisecond);

void BM_fribidi(benchmark::State& state) {
    const std::vector<Line>& all = lines();
    if (all.empty()) state.SkipWithError("no BidiCharacterTest.txt: set KELTA_BUILD_DIR");
    std::vector<FriBidiCharType> types;
    std::vector<FriBidiBracketType> brackets;
    std::vector<FriBidiLevel> levels;
    size_t chars = 0;
    for (auto _ : state) {
        for (const Line& l : all) {
            const FriBidiStrIndex n = FriBidiStrIndex(l.cps.size());
            // The buffers are shared by all strings: once they have grown to the longest one,
            // resizing allocates nothing more.
            types.resize(size_t(n));
            brackets.resize(size_t(n));
            levels.resize(size_t(n));
            const FriBidiChar* s = reinterpret_cast<const FriBidiChar*>(l.cps.data());
            fribidi_get_bidi_types(s, n, types.data());
            // Takes the types as input, so they must be filled in first.
            fribidi_get_bracket_types(s, n, types.data(), brackets.data());
            // Set afresh for each string, because FriBidi writes the direction it resolved back
            // into base.
            FriBidiParType base = l.dir == 2 ? FRIBIDI_PAR_ON : l.dir == 1 ? FRIBIDI_PAR_RTL : FRIBIDI_PAR_LTR;
            benchmark::DoNotOptimize(fribidi_get_par_embedding_levels_ex(
                types.data(), brackets.data(), n, &base, levels.data()));
            chars += size_t(n);
        }
    }
    state.SetItemsProcessed(int64_t(chars));
}
BENCHMARK(BM_fribidi)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
