// Not a test: shaping every word of the Arabic and Hindi word lists with
// shape_run and with hb_shape, on the same Noto fonts; hb_shape runs its
// full default pipeline.
#include <benchmark/benchmark.h>

#include "base/arena.h"
#include "lettra/shape/shape.h"
#include "tests/lettra/shape/driver.h"
#include "tests/lettra/shape/word_lists.h"

namespace {

struct Script_Case {
    const char* font;
    const char* dic;
    parse::Tag tag;
    hb_script_t hb_script;
    hb_direction_t dir;
};

// The row number is the benchmark argument: 0 is Arabic, 1 is Hindi. A new row runs only once both
// registrations at the end get an Arg for it.
const Script_Case CASES[] = {
    {"NotoSansArabic-Regular.ttf", "ar", parse::make_tag("arab"), HB_SCRIPT_ARABIC, HB_DIRECTION_RTL},
    {"NotoSansDevanagari-Regular.ttf", "hi_IN", parse::make_tag("deva"), HB_SCRIPT_DEVANAGARI, HB_DIRECTION_LTR},
};

std::string font_path(const char* f) { return std::string("/usr/share/fonts/truetype/noto/") + f; }

// A case's font and word list, opened for both engines.
struct Case_Input {
    shape::test::Both_Font f;
    std::vector<std::string> words;
    // Passing false keeps words that hold marks, so vowel signs are shaped too.
    explicit Case_Input(const Script_Case& c) : f(font_path(c.font)), words(shape::test::read_words(c.dic, false)) {}
    // False, with the benchmark skipped, when the font or the list is missing.
    bool ready(benchmark::State& state) const {
        if (f.ok && !words.empty()) return true;
        state.SkipWithError("font or word list missing");
        return false;
    }
};

void bm_ours(benchmark::State& state) {
    const Script_Case& c = CASES[state.range(0)];
    Case_Input in(c);
    // Returning here comes before the arena is set up, so a skipped case has nothing to free.
    if (!in.ready(state)) return;
    base::Arena arena{};
    base::Allocator a = base::arena_allocator(&arena);
    // At a size equal to units_per_em, one font unit is one pixel, so advances need no scaling
    // down.
    const float size = float(in.f.font.units_per_em);
    const bool rtl = c.dir == HB_DIRECTION_RTL;
    size_t glyphs = 0;
    for (auto _ : state) {
        for (const std::string& w : in.words) {
            base::Buf<shape::Shaped_Glyph> run = shape::shape_run(&in.f.font, w, c.tag, size, rtl, a);
            glyphs += run.len;
            benchmark::DoNotOptimize(run.ptr);
            // The run lives in this arena, so its length and pointer must be used before the
            // reset. Resetting after each word keeps memory from growing with the list.
            base::arena_reset(arena);
            base::arena_reset(base::g_scratch);
        }
    }
    base::arena_free_all(arena);
    // The library multiplies this by the iterations and divides by the time: 1000 words over 10
    // passes in 2 s give 5000 words/s.
    state.counters["words/s"] = benchmark::Counter(double(in.words.size()), benchmark::Counter::kIsIterationInvariantRate);
    // The sum covers all passes, so dividing gives glyphs per pass, comparable between the two
    // engines.
    state.counters["glyphs"] = double(glyphs) / double(state.iterations());
}

void bm_harfbuzz(benchmark::State& state) {
    const Script_Case& c = CASES[state.range(0)];
    Case_Input in(c);
    if (!in.ready(state)) return;
    hb_buffer_t* buf = hb_buffer_create();
    size_t glyphs = 0;
    for (auto _ : state) {
        for (const std::string& w : in.words) {
            // Clearing also drops script and direction, which is why both are set again for each
            // word.
            hb_buffer_clear_contents(buf);
            hb_buffer_add_utf8(buf, w.data(), int(w.size()), 0, int(w.size()));
            hb_buffer_set_script(buf, c.hb_script);
            hb_buffer_set_direction(buf, c.dir);
            // No feature list is passed, so HarfBuzz applies its defaults.
            hb_shape(in.f.hb, buf, nullptr, 0);
            glyphs += hb_buffer_get_length(buf);
        }
    }
    hb_buffer_destroy(buf);
    state.counters["words/s"] = benchmark::Counter(double(in.words.size()), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["glyphs"] = double(glyphs) / double(state.iterations());
}

BENCHMARK(bm_ours)->Name("words/ours")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_harfbuzz)->Name("words/harfbuzz")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
