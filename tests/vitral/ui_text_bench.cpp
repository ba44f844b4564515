// Throughput of measure_text and draw_text over 1,000 typical file-name
// labels (Latin, accented Latin, CJK through a fallback face) with the
// built-in Inter face, through the glyph-atlas back end and through the text
// engine. The CJK fallback is the generated wide test font (U+4E00..U+4E3F),
// standing in for a system CJK font. draw_text fills a CPU-side batch; no
// GPU is involved. The engine runs warm (its shaping and glyph caches kept
// across iterations, as across frames) and cold (a new engine state for
// every pass over the labels; making it is not timed).
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "base/arena.h"
#include "tests/vitral/ui_support.h"
#include "vitral/draw.h"
#include "vitral/fonts.h"
#include "vitral/fontstash.h"
#include "vitral/renderer.h"
#include "vitral/text.h"
#include "vitral/text_gpu.h"
#include "vitral/text_lettra.h"

namespace vitral {
namespace {

// Handles one- to three-byte sequences only, so cp must be below 0x10000. U+4E00 gives E4 B8 80:
// 0xE0 | 4, 0x80 | 0x38, 0x80 | 0.
void put_utf8(std::string& s, uint32_t cp) {
    if (cp < 0x80) {
        s += char(cp);
    } else if (cp < 0x800) {
        s += char(0xC0 | (cp >> 6));
        s += char(0x80 | (cp & 0x3F));
    } else {
        s += char(0xE0 | (cp >> 12));
        s += char(0x80 | ((cp >> 6) & 0x3F));
        s += char(0x80 | (cp & 0x3F));
    }
}

// The seed is fixed, so each set-up gets the same 1,000 strings and the figures of the two back
// ends can be compared. By i % 4, half are plain Latin, a quarter start with an accented word and
// a quarter are CJK.
std::vector<std::string> labels() {
    static const char* stems[] = {"Report", "Invoice", "Holiday photos", "notes", "Project plan",
                                  "Screenshot", "budget", "README", "Scan", "Desktop"};
    static const char* accented[] = {"Café", "résumé", "Übersicht", "Señales", "Åsa", "naïve"};
    static const char* exts[] = {".pdf", ".odt", ".png", ".txt", "", ".tar.gz", ".jpg"};
    std::vector<std::string> out;
    uint32_t seed = 12345;
    // Unsigned arithmetic wraps, which this generator relies on. The result is bits 16 to 30 of
    // the state (0..32767), because the low bits of such a generator repeat after short periods.
    auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    for (int i = 0; i < 1000; i++) {
        std::string s;
        switch (i % 4) {
        case 0: case 1:
            s = std::string(stems[next() % 10]) + " " + std::to_string(2000 + next() % 30);
            break;
        case 2:
            s = std::string(accented[next() % 6]) + " " + stems[next() % 10];
            break;
        case 3:
            // next() is called again before every pass, so moving it out of the condition would
            // change the lengths and all later labels. Passes 0 and 1 always run and k = 6 never
            // does: 2 to 6 characters.
            for (int k = 0; k < 2 + int(next() % 5); k++) put_utf8(s, 0x4E00 + next() % 64);
            break;
        }
        s += exts[next() % 7];
        out.push_back(s);
    }
    return out;
}

// Fixture for the glyph-atlas back end: it fills r.text.fs and sets up no lettra_state, unlike
// Engine_Setup.
struct Setup {
    Renderer r;
    Window_Target t;
    std::vector<std::string> texts = labels();
    Setup() {
        r.text.fs = fons::create(fons::Params{1024, 1024, nullptr, nullptr, nullptr});
        // Added first, so that it is the face that font argument 0 of the benchmarks names.
        int inter = fons::add_font_mem(r.text.fs, "inter", font_inter_regular());
        int emoji = fons::add_font_mem(r.text.fs, "twemoji", font_twemoji());
        int cjk = fons::add_font_mem(r.text.fs, "cjk", test::test_font("wide.ttf"));
        // The fonts were just added: the chain takes them.
        (void)fons::add_fallback(r.text.fs, inter, emoji);
        (void)fons::add_fallback(r.text.fs, inter, cjk);
        t.fb_size[0] = t.fb_size_px[0] = 1920;
        t.fb_size[1] = t.fb_size_px[1] = 1080;
        t.frame_valid = true;
        // r points into this object, so a Setup must stay where it was built; a copy would still
        // draw into the old target.
        r.cur = &t;
    }
    ~Setup() {
        batch_destroy(&t.batch);
        fons::destroy(r.text.fs);
    }
};

// The engine's state as renderer start-up makes it, with the CJK stand-in
// at the end of the chain.
struct Engine_Setup {
    Renderer r;
    Window_Target t;
    std::vector<std::string> texts = labels();
    Engine_Setup() {
        t.fb_size[0] = t.fb_size_px[0] = 1920;
        t.fb_size[1] = t.fb_size_px[1] = 1080;
        t.frame_valid = true;
        r.cur = &t;
        make();
    }
    // Also run by remake(), so it sets back the atlas size and the emoji flag that an earlier
    // state may have changed.
    void make() {
        r.text.atlas_w = r.text.atlas_h = ATLAS_START_SIZE;
        r.text.default_emoji_font_loaded = false;
        (void)text_init_lettra(&r.text);  // without it the calls below do nothing, and the bench shows it
        text_load_emoji(&r.text, &r);
        // The new face is the last in fonts, hence len - 1. If adding failed, that index would
        // name another face, so the chain is then left alone.
        if (text_lettra_add_font(r.text.lettra_state, test::test_font("wide.ttf")))
            font_add_fallback(&r, 0, Font(r.text.lettra_state->fonts.len) - 1);
    }
    // Replaces the text engine's state only; the labels, the target and its batch carry over.
    void remake() {
        text_lettra_free(r.text.lettra_state);
        r.text.lettra_state = nullptr;
        make();
    }
    ~Engine_Setup() {
        batch_destroy(&t.batch);
        text_lettra_free(r.text.lettra_state);
        base::arena_reset(base::g_scratch);
    }
};

// S needs remake() even when cold is false, since the branch is compiled either way. Setup has
// none, which is why the glyph-atlas benchmarks below spell out their own loops.
template <typename S>
void measure_all(benchmark::State& state, S& s, bool cold) {
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            s.remake();
            state.ResumeTiming();
        }
        float total = 0;
        for (const std::string& l : s.texts) total += measure_text(&s.r, l, 11, 0).x;
        benchmark::DoNotOptimize(total);
        // One pass stands for one frame, so scratch memory is given back here and does not pile up
        // with the iteration count.
        base::arena_reset(base::g_scratch);
    }
    // Counts labels, not passes, so the reported rate is labels per second.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(s.texts.size()));
}

template <typename S>
void draw_all(benchmark::State& state, S& s, bool cold) {
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            s.remake();
            state.ResumeTiming();
        }
        batch_begin(&s.r);
        float y = 0;
        for (const std::string& l : s.texts) {
            draw_text(&s.r, l, {10, y}, 11, Color{1, 1, 1, 1}, 0);
            // Rows run 0, 14, ... 1008 and then start again at 0, which keeps them inside the 1080
            // high target; without the wrap the last label would sit at 13986.
            y = y > 1000 ? 0 : y + 14;
        }
        benchmark::DoNotOptimize(s.t.batch.vertices.len);
        base::arena_reset(base::g_scratch);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(s.texts.size()));
}

// The first pass of each run still fills the caches; its cost is spread over the run's iterations.
void BM_engine_measure_text_warm(benchmark::State& state) {
    Engine_Setup s;
    measure_all(state, s, false);
}
BENCHMARK(BM_engine_measure_text_warm);

void BM_engine_measure_text_cold(benchmark::State& state) {
    Engine_Setup s;
    measure_all(state, s, true);
}
BENCHMARK(BM_engine_measure_text_cold);

void BM_engine_draw_text_warm(benchmark::State& state) {
    Engine_Setup s;
    draw_all(state, s, false);
}
BENCHMARK(BM_engine_draw_text_warm);

void BM_engine_draw_text_cold(benchmark::State& state) {
    Engine_Setup s;
    draw_all(state, s, true);
}
BENCHMARK(BM_engine_draw_text_cold);

void BM_engine_wrap_text(benchmark::State& state) {
    Engine_Setup s;
    for (auto _ : state) {
        // Drops the wrap memo, or later passes could be answered from it instead of wrapping. The
        // engine's own caches stay warm.
        s.r.wrap_cache = nullptr;  // a new frame
        size_t lines = 0;
        for (const std::string& l : s.texts) lines += wrap_text(&s.r, l, 60, 11, 0).size();
        benchmark::DoNotOptimize(lines);
        base::arena_reset(base::g_scratch);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(s.texts.size()));
}
BENCHMARK(BM_engine_wrap_text);

void BM_measure_text(benchmark::State& state) {
    Setup s;
    for (auto _ : state) {
        float total = 0;
        for (const std::string& l : s.texts) total += measure_text(&s.r, l, 11, 0).x;
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(s.texts.size()));
}
BENCHMARK(BM_measure_text);

// Same steps and label positions as draw_all, so the result compares with the warm engine figure.
void BM_draw_text(benchmark::State& state) {
    Setup s;
    for (auto _ : state) {
        batch_begin(&s.r);
        float y = 0;
        for (const std::string& l : s.texts) {
            draw_text(&s.r, l, {10, y}, 11, Color{1, 1, 1, 1}, 0);
            y = y > 1000 ? 0 : y + 14;
        }
        benchmark::DoNotOptimize(s.t.batch.vertices.len);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(s.texts.size()));
}
BENCHMARK(BM_draw_text);

void BM_wrap_text(benchmark::State& state) {
    Setup s;
    for (auto _ : state) {
        s.r.wrap_cache = nullptr;  // a new frame
        size_t lines = 0;
        // Only the line count is used, and it is read before the scratch memory is reset.
        for (const std::string& l : s.texts) lines += wrap_text(&s.r, l, 60, 11, 0).size();
        benchmark::DoNotOptimize(lines);
        base::arena_reset(base::g_scratch);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(s.texts.size()));
}
BENCHMARK(BM_wrap_text);

}  // namespace
}  // namespace vitral

BENCHMARK_MAIN();
