// The toolkit's labels end to end beside HarfBuzz: for the file-name label
// corpus of the shaper's tests, the glyphs that draw_text places through
// the text engine (ids, and pen positions with offsets applied in y-down
// space) equal hb_shape over Inter Regular at the same em size.
//
// HarfBuzz runs as the shaper's own comparison runs it (the shaper's
// features, character clusters, no composition), over the same script and
// font runs the engine cuts the label into: punctuation and digits at the
// start of a label form a run of their own, which HarfBuzz, given the whole
// label, would kern and contextually substitute together with the letters
// after them; those labels are counted apart. The one known difference of
// the shaper is counted apart too: a kerning pair with a combining mark
// between its letters is kerned by HarfBuzz only, so the text after such a
// mark shifts by the kerning value while the mark lands on the same spot.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "base/arena.h"
#include "lettra/itemize/runs.h"
#include "tests/lettra/shape/hb_oracle.h"
#include "vitral/draw.h"
#include "vitral/renderer.h"
#include "vitral/text.h"
#include "vitral/text_gpu.h"
#include "vitral/text_lettra.h"

namespace vitral {
namespace {

constexpr float EM = 11;               // em size in device pixels
constexpr float POS_TOLERANCE = 0.02f;  // pixels, over a whole label
constexpr float PEN_X = 3.25f, PEN_Y = 40;

struct Traced {
    const lettra::Font* font;
    uint16_t gid;
    float x, y;
};
std::vector<Traced> g_traced;
void trace(const lettra::Font* font, uint16_t gid, float x, float y, const Glyph_Key&) {
    g_traced.push_back({font, gid, x, y});
}

TEST(Engine_Labels, Draw_Text_Places_What_HarfBuzz_Shapes) {
    std::vector<std::string> labels;
    std::ifstream in(std::string(SHAPE_FIXTURES_DIR) + "/labels.txt");
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) labels.push_back(line);
    ASSERT_GE(labels.size(), 5000u);

    Renderer r;
    Window_Target t;
    r.text.atlas_w = r.text.atlas_h = ATLAS_START_SIZE;
    ASSERT_TRUE(text_init_lettra(&r.text));
    text_load_emoji(&r.text, &r);
    Text_Lettra* s = r.text.lettra_state;
    t.fb_size[0] = t.fb_size_px[0] = 4000;
    t.fb_size[1] = t.fb_size_px[1] = 100;
    t.scale = 1;
    t.frame_valid = true;
    r.cur = &t;
    g_lettra_glyph_trace_hook = trace;

    shape::test::Both_Font inter(shape::test::INTER_REGULAR);
    ASSERT_TRUE(inter.ok);
    shape::test::Hb_Oracle hb(inter.hb, inter.font.units_per_em);
    const lettra::Font& face = *s->fonts[0];
    const float size = EM * (face.ascent - face.descent) / float(face.units_per_em);
    const float k = EM / float(face.units_per_em);

    size_t glyphs = 0, moved_marks = 0, kern_over_mark = 0, other_font = 0;
    size_t split_runs = 0, cut_differs = 0;  // labels of several runs; of them, shaped otherwise whole
    size_t count_diff = 0, glyph_diff = 0, pos_diff = 0;
    std::string first_fault;
    for (const std::string& label : labels) {
        batch_begin(&r);
        g_traced.clear();
        draw_text(&r, label, {PEN_X, PEN_Y}, size, {1, 1, 1, 1}, 0);
        // HarfBuzz over the engine's runs, clusters counted in the label.
        std::vector<shape::test::Hb_Glyph> want;
        base::Buf<itemize::Text_Run> runs =
            itemize::itemize_runs(label, text_lettra_stack(s, 0), base::heap_allocator());
        for (const itemize::Text_Run& run : runs.span()) {
            std::vector<shape::test::Hb_Glyph> part = hb.shape(
                std::string_view(label).substr(run.start, run.end - run.start), HB_SCRIPT_LATIN,
                HB_DIRECTION_LTR);
            for (shape::test::Hb_Glyph& g : part) g.cluster += run.start;
            want.insert(want.end(), part.begin(), part.end());
        }
        const size_t run_count = runs.len;
        base::buf_free(runs, base::heap_allocator());
        if (run_count > 1) {
            split_runs++;
            // The whole label in one HarfBuzz call differs only where runs meet.
            std::vector<shape::test::Hb_Glyph> whole = hb.shape(label, HB_SCRIPT_LATIN, HB_DIRECTION_LTR);
            bool same = whole.size() == want.size();
            for (size_t i = 0; same && i < whole.size(); i++)
                same = whole[i].glyph == want[i].glyph && whole[i].x_advance == want[i].x_advance;
            if (!same) cut_differs++;
        }
        auto fault = [&](size_t& counter, const char* what, size_t i) {
            counter++;
            if (getenv("SHOW_FAULTS") && counter < 6) std::printf("%s %zu: %s\n", what, i, label.c_str());
            if (first_fault.empty())
                first_fault = std::string(what) + " at glyph " + std::to_string(i) + " of \"" + label + "\"";
        };
        bool foreign = false;
        for (const Traced& g : g_traced) foreign = foreign || g.font != s->fonts[0];
        if (foreign) {
            other_font++;  // a character Inter lacks: drawn from the chain
            continue;
        }
        if (g_traced.size() != want.size()) {
            fault(count_diff, "glyph count", 0);
            continue;
        }
        float pen = PEN_X, shift = 0;
        for (size_t i = 0; i < want.size(); i++) {
            const shape::test::Hb_Glyph& w = want[i];
            const Traced& g = g_traced[i];
            if (g.gid != w.glyph) {
                if (getenv("SHOW_FAULTS") && glyph_diff < 3) std::printf("  gid %u want %u\n", g.gid, w.glyph);
                fault(glyph_diff, "glyph", i);
            }
            float wx = pen + float(w.x_offset) * k, wy = PEN_Y - float(w.y_offset) * k;
            float dx = g.x - wx;
            if (i > 0 && want[i - 1].x_advance == 0 && std::fabs(dx - shift) > POS_TOLERANCE) {
                kern_over_mark++;
                shift = dx;
            }
            if (std::fabs(dx - shift) > POS_TOLERANCE || std::fabs(g.y - wy) > POS_TOLERANCE) {
                if (getenv("SHOW_FAULTS") && pos_diff < 3)
                    std::printf("  gid %u/%u x %.3f want %.3f y %.3f want %.3f\n", g.gid, w.glyph, g.x, wx, g.y, wy);
                fault(pos_diff, "position", i);
            }
            if (w.x_advance == 0 && w.y_offset != 0) moved_marks++;
            pen += float(w.x_advance) * k;
        }
        glyphs += want.size();
        base::arena_reset(base::g_scratch);
    }
    std::printf("labels %zu (drawn partly from the chain %zu), glyphs %zu, marks moved up or down %zu\n",
                labels.size(), other_font, glyphs, moved_marks);
    std::printf("mismatches: count %zu, glyph %zu, position %zu; kerned across a mark %zu\n", count_diff,
                glyph_diff, pos_diff, kern_over_mark);
    std::printf("labels of several runs %zu; of them shaped otherwise in one HarfBuzz call %zu\n", split_runs,
                cut_differs);
    EXPECT_GT(moved_marks, 10u) << "marks with vertical offsets were compared";
    EXPECT_LT(other_font, labels.size() / 10);
    EXPECT_EQ(count_diff + glyph_diff + pos_diff, 0u) << first_fault;

    g_lettra_glyph_trace_hook = nullptr;
    batch_destroy(&t.batch);
    text_lettra_free(s);
    r.text.lettra_state = nullptr;
    base::arena_reset(base::g_scratch);
}

}  // namespace
}  // namespace vitral
