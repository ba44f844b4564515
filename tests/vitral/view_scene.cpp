// vitral-view-scene: draws view trees with the toolkit the way the desktop
// does, for the end-to-end tests.
//
//   vitral-view-scene --headless [--frames N] [--damaged-faces]
//   vitral-view-scene [--frames N] [--hold] [--output NAME]
//
// --headless renders N frames (default 1000) offscreen while churning the
// image cache: 300 image files, a sliding window of them every frame and
// every 100th frame more distinct images than the cache holds, labels at
// ever new sizes so that the glyph atlas grows (the text engine's: it gains
// pages; with --damaged-faces the engine refuses the built-in faces and the
// glyph-atlas back end's atlas grows instead); it prints its figures to
// stderr and exits 0. Without it the program draws a fixed scene on a
// bottom-layer surface (embedded mode) and with --hold prints
// "vitral-view-scene: ready" and keeps it on screen until SIGTERM. Standard
// output carries only what the toolkit (or a validation layer) prints.
#include <wayland-client.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <vulkan/vulkan.h>

#include "base/arena.h"
#include "tests/vitral/layer_scene.h"
#include "tests/vitral/view_desktop.h"
#include "tests/vitral/view_images.h"
#include "vitral/image.h"
#include "vitral/render_view.h"
#include "vitral/renderer.h"
#include "vitral/text_lettra.h"
#include "vitral/view.h"
#include "wl/wayland.h"

namespace {

using namespace vitral;
using test::g_stop;
using test::now_ms;
using test::say;

// A built-in face cut after its table directory: the engine refuses it.
base::Bytes damaged_face(int, base::Bytes bytes) {
    return bytes.slice(0, bytes.size() < 64 ? bytes.size() : 64);
}

Window g_window;
Renderer g_renderer;

void on_resize(uint32_t w, uint32_t h) { test::layer_resize(&g_renderer, &g_window, w, h); }

// One churn frame: a grid of tiles whose icons slide through the files,
// labels at a size of the frame's own, and the overlays.
// The tree and the icon paths must outlive frame_end: the overlay pass
// draws copies that still point into them.
void churn_frame(int f, const std::vector<std::string>& files, float w, float h,
                 std::vector<std::string>* icons, test::Desktop_Tree* tree) {
    const int n = (int)files.size();
    bool burst = f % 100 == 50;  // more distinct images than the cache holds
    int tiles = burst ? 270 : 24;
    icons->clear();
    for (int i = 0; i < tiles; i++) icons->push_back(files[(size_t)((f * 3 + i) % n)]);
    // 9 px to 128 px over 120 frames: new glyph sizes until the atlas grows.
    test::desktop_tree(tree, *icons, tiles, w, f % 3 == 0, 9.0f + (float)(f % 120));
    render_view(&g_renderer, tree->root, {0, 0}, {w, h});
}

int run_headless(int frames) {
    g_window.size_px[0] = g_window.size_logical[0] = 512;
    g_window.size_px[1] = g_window.size_logical[1] = 384;
    g_window.scale = 1;
    g_window.embedded = true;
    g_window.emb_get_proc_addr = vkGetInstanceProcAddr;
    if (!renderer_init_headless(&g_renderer, &g_window, VK_FORMAT_B8G8R8A8_SRGB)) {
        say("renderer_init failed");
        return 1;
    }
    test::Image_Dir dir;
    std::vector<std::string> files;
    for (int i = 0; i < 300; i++) {
        std::string p = dir.solid("f" + std::to_string(i) + ".png", 8 + (uint32_t)(i % 5) * 8, 16,
                                  (uint8_t)i, (uint8_t)(255 - i), 90);
        if (p.empty()) {
            say("cannot write image files");
            return 1;
        }
        files.push_back(p);
    }
    uint32_t atlas_w0 = g_renderer.text.atlas_w, max_releases = 0;
    double t0 = now_ms();
    int done = 0;
    std::vector<std::string> icons;
    test::Desktop_Tree tree;
    for (int f = 0; f < frames && !g_stop; f++) {
        if (!frame_begin(&g_renderer, &g_window)) continue;
        churn_frame(f, files, 512, 384, &icons, &tree);
        if (g_renderer.images.releases.len > max_releases) max_releases = g_renderer.images.releases.len;
        frame_end(&g_renderer);
        base::arena_reset(base::g_scratch);
        done++;
        if (done % 250 == 0) say("frame %d", done);
    }
    const Text_Lettra* engine = g_renderer.text.lettra_state;
    say("%d frames in %.0f ms; %u images cached, %llu image uses, at most %u waiting releases; "
        "atlas %u -> %u; engine %s, %u coverage pages",
        done, now_ms() - t0, image_cache_count(&g_renderer.images),
        (unsigned long long)g_renderer.images.use_counter, max_releases, atlas_w0,
        g_renderer.text.atlas_w, engine ? "on" : "off", engine ? unsigned(engine->atlas.pages_alpha.len) : 0u);
    renderer_destroy(&g_renderer);
    say("shut down");
    return 0;
}

// The fixed scene the grim test checks (1280 x 720 output).
struct Fixed_Scene {
    test::Image_Dir dir;
    std::string wide;
    View image, half_child, half, panel;
    std::vector<View> kids;
    View root;
};

void fixed_scene(Fixed_Scene* s) {
    // A 128 x 64 image contained in a 100 x 100 box at (40, 40): 100 x 50 at (40, 65).
    s->wide = s->dir.solid("wide.png", 128, 64, 230, 60, 20);
    View_Image im{};
    im.path = s->wide;
    im.size = {100, 100};
    im.fit = Image_Fit::Contain;
    im.tint = {1, 1, 1, 1};
    s->image = im;
    // White at opacity 0.5 at (200, 40), 100 x 100.
    s->half_child = View_Rect{{100, 100}, {1, 1, 1, 1}, 0};
    s->half = View_Opacity{0.5f, &s->half_child};
    // An opaque green panel overlay, pinned at (600, 300), 200 x 100, with its shadow.
    s->panel = View_Rect{{200, 100}, {0.1f, 0.7f, 0.3f, 1}, 12};
    View_Overlay o{};
    o.anchor = {600, 300, 0, 0};
    o.pin = true;
    o.child = &s->panel;
    s->kids = {s->image, View_Spacer{60}, s->half, o};
    View_Stack row{};
    row.direction = Stack_Direction::Row;
    row.padding = 40;
    row.children = base::Span<const View>(s->kids.data(), s->kids.size());
    s->root = row;
}

int run_surface(int frames, bool hold, const char* output) {
    if (!test::layer_open("vitral-view-scene", output)) return 1;
    g_window = test::layer_window();
    if (!renderer_init(&g_renderer, &g_window)) {
        say("renderer_init failed");
        return 1;
    }
    wl::on_resize = on_resize;
    Fixed_Scene scene;
    fixed_scene(&scene);
    int done = 0;
    bool ready = false;
    while (!g_stop && !wl::closed) {
        if (kl_pump(wl::display, ready ? 100 : 0) < 0) break;
        if (ready) continue;
        if (frame_begin(&g_renderer, &g_window)) {
            render_view(&g_renderer, scene.root, {0, 0},
                        {(float)g_window.size_logical[0], (float)g_window.size_logical[1]});
            frame_end(&g_renderer);
            done++;
        }
        wl_display_flush(wl::display);
        base::arena_reset(base::g_scratch);
        if (done >= frames) {
            say("%d frames", done);
            if (!hold) break;
            say("ready");
            ready = true;
        }
    }
    renderer_destroy(&g_renderer);
    wl_display_disconnect(wl::display);
    say("shut down");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    vitral::test::g_scene_name = "vitral-view-scene";
    int frames = -1;
    bool hold = false, headless = false;
    const char* output = nullptr;
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "--frames") && i + 1 < argc) frames = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--output") && i + 1 < argc) output = argv[++i];
        else if (!strcmp(argv[i], "--hold")) hold = true;
        else if (!strcmp(argv[i], "--headless")) headless = true;
        else if (!strcmp(argv[i], "--damaged-faces")) g_lettra_builtin_face_hook = damaged_face;
        else {
            say("unknown argument %s", argv[i]);
            return 2;
        }
    }
    vitral::test::catch_stop_signals();
    if (headless) return run_headless(frames < 0 ? 1000 : frames);
    return run_surface(frames < 0 ? 10 : frames, hold, output);
}
