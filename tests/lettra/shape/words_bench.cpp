// Not a test: shaping every word of the Arabic and Hindi word lists here and
// with hb_shape, on the same Noto fonts. Ours runs the character map, the
// script's step, the common substitutions and kern/mark/mkmk positioning
// (what the shaper does per run); hb_shape runs its full default pipeline.
#include <benchmark/benchmark.h>

#include "base/arena.h"
#include "lettra/parse/gpos.h"
#include "lettra/parse/hmtx.h"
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

const Script_Case CASES[] = {
    {"NotoSansArabic-Regular.ttf", "ar", parse::make_tag("arab"), HB_SCRIPT_ARABIC, HB_DIRECTION_RTL},
    {"NotoSansDevanagari-Regular.ttf", "hi_IN", parse::make_tag("deva"), HB_SCRIPT_DEVANAGARI, HB_DIRECTION_LTR},
};

std::string font_path(const char* f) { return std::string("/usr/share/fonts/truetype/noto/") + f; }

void bm_ours(benchmark::State& state) {
    const Script_Case& c = CASES[state.range(0)];
    shape::test::Both_Font f(font_path(c.font));
    std::vector<std::string> words = shape::test::read_words(c.dic, false);
    if (!f.ok || words.empty()) {
        state.SkipWithError("font or word list missing");
        return;
    }
    base::Arena arena{};
    base::Allocator a = base::arena_allocator(&arena);
    const parse::Tag positioning[] = {parse::make_tag("kern"), parse::make_tag("mark"), parse::make_tag("mkmk")};
    parse::Direction dir = c.dir == HB_DIRECTION_RTL ? parse::Direction::Right_To_Left : parse::Direction::Left_To_Right;
    size_t glyphs = 0;
    for (auto _ : state) {
        for (const std::string& w : words) {
            shape::test::Shaped_Bufs b = shape::test::drive_bufs(f.font, w, c.tag, a);
            base::Span<parse::Adjustment> adj = base::mem_array<parse::Adjustment>(a, b.glyphs.len);
            base::Span<int32_t> adv = base::mem_array<int32_t>(a, b.glyphs.len);
            for (size_t k = 0; k < adv.len; k++) adv[k] = parse::hmtx_advance(f.font._hmtx, b.glyphs[k]);
            if (f.font._has_gpos && adj.len == b.glyphs.len) {
                parse::Gpos_Run run{b.glyphs.span(), adj, adv, dir};
                for (parse::Tag t : positioning) parse::gpos_apply_feature(f.font._gpos, run, c.tag, t, a);
            }
            glyphs += b.glyphs.len;
            benchmark::DoNotOptimize(adj.ptr);
            base::arena_reset(arena);
        }
    }
    base::arena_free_all(arena);
    state.counters["words/s"] = benchmark::Counter(double(words.size()), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["glyphs"] = double(glyphs) / double(state.iterations());
}

void bm_harfbuzz(benchmark::State& state) {
    const Script_Case& c = CASES[state.range(0)];
    shape::test::Both_Font f(font_path(c.font));
    std::vector<std::string> words = shape::test::read_words(c.dic, false);
    if (!f.ok || words.empty()) {
        state.SkipWithError("font or word list missing");
        return;
    }
    hb_buffer_t* buf = hb_buffer_create();
    size_t glyphs = 0;
    for (auto _ : state) {
        for (const std::string& w : words) {
            hb_buffer_clear_contents(buf);
            hb_buffer_add_utf8(buf, w.data(), int(w.size()), 0, int(w.size()));
            hb_buffer_set_script(buf, c.hb_script);
            hb_buffer_set_direction(buf, c.dir);
            hb_shape(f.hb, buf, nullptr, 0);
            glyphs += hb_buffer_get_length(buf);
        }
    }
    hb_buffer_destroy(buf);
    state.counters["words/s"] = benchmark::Counter(double(words.size()), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["glyphs"] = double(glyphs) / double(state.iterations());
}

BENCHMARK(bm_ours)->Name("words/ours")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_harfbuzz)->Name("words/harfbuzz")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
