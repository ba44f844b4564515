// vitral-text-scene: labels drawn through the toolkit's text back end on a
// bottom-layer surface, for the pixel tests on headless sway.
//
//   vitral-text-scene [--output NAME] [--damaged-faces]
//
// White text on an opaque black surface, one row per case; each row's
// baseline is said on stderr ("row NAME X BASELINE"), then "ready", and the
// frame stays on screen until SIGTERM. The rows:
//   q, q-base   "Q" + U+0301 and "Q" alone in DejaVu Sans (whose GPOS lifts
//               the capital acute onto the Q)
//   av, a-v     "AV" in Inter, and "A" and "V" drawn apart at A's advance
//   bidi        Hebrew letters and digits in DejaVu Sans
//   bidi-laid   the same label, each character drawn by itself where the
//               engine's own layout puts its glyph
//   cjk         "中" through the CJK fallback font the desktop registers
// DejaVu Sans is registered with the engine the way the CJK font is.
// --damaged-faces hands the engine damaged built-in faces, so the glyph-
// atlas back end draws everything.
#include <wayland-client.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "apps/keltatheme/fonts.h"
#include "base/arena.h"
#include "lettra/layout.h"
#include "tests/lettra/bench/fonts.h"
#include "tests/vitral/layer_scene.h"
#include "vitral/draw.h"
#include "vitral/renderer.h"
#include "vitral/text.h"
#include "vitral/text_lettra.h"
#include "wl/wayland.h"

namespace {

using vitral::test::g_stop;
using vitral::test::say;

vitral::Window g_window;
vitral::Renderer g_renderer;
std::vector<uint8_t> g_dejavu;
vitral::Font g_dejavu_font = 0;

constexpr float X = 40;
constexpr float SIZE = 56;
const char* const BIDI = "\u05e9\u05dc\u05d5\u05dd 123";

base::Bytes damaged(int, base::Bytes bytes) { return bytes.slice(0, bytes.size() < 64 ? bytes.size() : 64); }

struct Row {
    const char* name;
    float baseline;
};
const Row ROWS[] = {{"q", 90}, {"q-base", 180}, {"av", 270}, {"a-v", 350},
                    {"bidi", 440}, {"bidi-laid", 520}, {"cjk", 620}};

float baseline(const char* name) {
    for (const Row& r : ROWS)
        if (!strcmp(r.name, name)) return r.baseline;
    return 0;
}

// Each character of text by itself at the x where the engine's layout of
// the whole label puts its glyph (logical pixels, scale 1).
void draw_laid_out(vitral::Renderer* r, const char* text, float y, vitral::Font font) {
    using namespace vitral;
    Text_Lettra* s = r->text.lettra_state;
    if (!s) return;
    const lettra::Font& f = *s->fonts[size_t(font)];
    lettra::Layout_Params p;
    p.fonts = text_lettra_stack(s, font);
    p.size = SIZE * float(f.units_per_em) / (f.ascent - f.descent);
    lettra::Layout_Result lr =
        lettra::layout_paragraph(text, &p, &s->cache, base::arena_allocator(&base::g_scratch));
    if (lr.lines.size() != 1) return;
    base::Str t(text);
    float pen = X;
    for (const lettra::Layout_Glyph& g : lr.lines[0].glyphs) {
        size_t end = g.cluster + 1;
        while (end < t.size() && (uint8_t(t[end]) & 0xC0) == 0x80) end++;
        draw_text(r, t.substr(g.cluster, end - g.cluster), {pen, y}, SIZE, {1, 1, 1, 1}, font);
        pen += g.x_advance;
    }
}

void draw_scene(vitral::Renderer* r, float w, float h) {
    using namespace vitral;
    const Color white{1, 1, 1, 1};
    draw_rect(r, {0, 0}, {w, h}, {0, 0, 0, 1}, 0);
    draw_text(r, "Q\u0301", {X, baseline("q")}, SIZE, white, g_dejavu_font);
    draw_text(r, "Q", {X, baseline("q-base")}, SIZE, white, g_dejavu_font);
    draw_text(r, "AV", {X, baseline("av")}, SIZE, white, 0);
    float a = measure_text(Text_Env(r), "A", SIZE, 0).x;
    draw_text(r, "A", {X, baseline("a-v")}, SIZE, white, 0);
    draw_text(r, "V", {X + a, baseline("a-v")}, SIZE, white, 0);
    draw_text(r, BIDI, {X, baseline("bidi")}, SIZE, white, g_dejavu_font);
    draw_laid_out(r, BIDI, baseline("bidi-laid"), g_dejavu_font);
    draw_text(r, "\u4e2d", {X, baseline("cjk")}, SIZE, white, 0);
}

void on_resize(uint32_t w, uint32_t h) {
    if (vitral::test::layer_resize(&g_renderer, &g_window, w, h)) g_window.resized = true;
}

}  // namespace

int main(int argc, char** argv) {
    vitral::test::g_scene_name = "vitral-text-scene";
    const char* output = nullptr;
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "--output") && i + 1 < argc) output = argv[++i];
        else if (!strcmp(argv[i], "--damaged-faces")) vitral::g_lettra_builtin_face_hook = damaged;
        else {
            say("unknown argument %s", argv[i]);
            return 2;
        }
    }
    vitral::test::catch_stop_signals();
    if (!vitral::test::layer_open("vitral-text-scene", output)) return 1;
    g_window = vitral::test::layer_window();
    if (!vitral::renderer_init(&g_renderer, &g_window)) {
        say("renderer_init failed");
        return 1;
    }
    wl::on_resize = on_resize;
    say("engine %s", g_renderer.text.lettra_state ? "on" : "off");
    g_dejavu = bench::read_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    if (vitral::Text_Lettra* s = g_renderer.text.lettra_state) {
        if (vitral::text_lettra_add_font(s, base::Bytes(g_dejavu.data(), g_dejavu.size())))
            g_dejavu_font = vitral::Font(s->fonts.len) - 1;
    }
    keltatheme::register_cjk_fallback(&g_renderer);
    for (const Row& r : ROWS) say("row %s %.0f %.0f", r.name, X, r.baseline);

    bool ready = false;
    int frames = 0;
    while (!g_stop && !wl::closed) {
        if (kl_pump(wl::display, ready ? 100 : 0) < 0) break;
        if (ready) continue;
        if (vitral::frame_begin(&g_renderer, &g_window)) {
            draw_scene(&g_renderer, float(g_window.size_logical[0]), float(g_window.size_logical[1]));
            vitral::frame_end(&g_renderer);
            frames++;
        }
        wl_display_flush(wl::display);
        base::arena_reset(base::g_scratch);
        if (frames >= 3) {
            say("ready");
            ready = true;
        }
    }
    vitral::renderer_destroy(&g_renderer);
    wl_display_disconnect(wl::display);
    say("shut down");
    return 0;
}
