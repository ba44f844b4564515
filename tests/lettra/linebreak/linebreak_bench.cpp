// next_break beside ICU's line BreakIterator on one large mixed text: Latin
// words (from the system word list) and runs of CJK ideographs with their
// punctuation, about a million code points. next_break gets the code
// points, ICU its UTF-16 string; each iteration finds every opportunity.
// Google Benchmark, not a test:
//   build/release/tests/lettra/linebreak/linebreak_bench
#include <benchmark/benchmark.h>
#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "lettra/linebreak/engine.h"

namespace {

const std::vector<uint32_t>& mixed_text() {
    static std::vector<uint32_t> text = [] {
        std::vector<std::string> words;
        std::ifstream f("/usr/share/dict/words");
        for (std::string w; std::getline(f, w) && words.size() < 50000;)
            if (!w.empty() && (unsigned char)w[0] < 0x80) words.push_back(w);
        if (words.empty()) words = {"desktop", "label", "file", "folder", "icon"};
        std::mt19937 rng(14);
        std::vector<uint32_t> out;
        while (out.size() < 1000000) {
            if (rng() % 3) {  // a Latin sentence fragment
                for (int k = 0; k < 8; k++) {
                    for (unsigned char ch : words[rng() % words.size()]) out.push_back(ch);
                    out.push_back(k == 7 ? '.' : ' ');
                }
                out.push_back(' ');
            } else {  // ideographs with CJK punctuation
                for (int k = 0; k < 20; k++) out.push_back(0x4E00 + rng() % 0x5000);
                out.push_back(rng() % 2 ? 0x3002 : 0xFF0C);
            }
        }
        return out;
    }();
    return text;
}

void BM_next_break(benchmark::State& state) {
    const std::vector<uint32_t>& text = mixed_text();
    std::vector<uint8_t> allowed(text.size()), mandatory(text.size());
    for (auto _ : state) {
        // The three arrays have one length: it cannot refuse them.
        (void)linebreak::next_break(base::Span<const uint32_t>(text.data(), text.size()),
                                    base::Span<uint8_t>(allowed.data(), allowed.size()),
                                    base::Span<uint8_t>(mandatory.data(), mandatory.size()));
        benchmark::DoNotOptimize(allowed.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations() * text.size()));
}
BENCHMARK(BM_next_break)->Unit(benchmark::kMillisecond);

void BM_icu_line_break_iterator(benchmark::State& state) {
    const std::vector<uint32_t>& text = mixed_text();
    icu::UnicodeString s;
    for (uint32_t cp : text) s.append(UChar32(cp));
    UErrorCode err = U_ZERO_ERROR;
    icu::BreakIterator* it = icu::BreakIterator::createLineInstance(icu::Locale::getRoot(), err);
    if (U_FAILURE(err)) {
        state.SkipWithError("no ICU line break iterator");
        return;
    }
    it->setText(s);
    for (auto _ : state) {
        int32_t count = 0;
        for (int32_t p = it->first(); p != icu::BreakIterator::DONE; p = it->next()) count++;
        benchmark::DoNotOptimize(count);
    }
    delete it;
    state.SetItemsProcessed(int64_t(state.iterations() * text.size()));
}
BENCHMARK(BM_icu_line_break_iterator)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
