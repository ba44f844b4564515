// CPU cost of render_view and the overlay pass for a desktop-like tree of
// 50, 200 and 500 tiles (icon image, label, pill) with a context menu,
// tooltip and toast, on a headless renderer whose image cache already
// holds the icons; text through the text engine (second argument 1) or
// through the glyph-atlas back end (0, the engine handed damaged faces).
// Frames after the first are warm: glyphs and shaped runs are cached. Not a
// test; run by hand.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "base/arena.h"
#include "tests/vitral/gpu_offscreen.h"
#include "tests/vitral/view_desktop.h"
#include "tests/vitral/view_images.h"
#include "vitral/overlay.h"
#include "vitral/render_view.h"
#include "vitral/text_lettra.h"

namespace {

using namespace vitral;

void bm_desktop_frame(benchmark::State& state) {
    const int tiles = (int)state.range(0);
    g_lettra_builtin_face_hook = state.range(1) ? nullptr : test::damaged_face;
    test::Image_Dir dir;
    std::vector<std::string> icons;
    for (int i = 0; i < 48; i++)
        icons.push_back(dir.solid("icon" + std::to_string(i) + ".png", 64, 64, (uint8_t)(i * 5), 120, 200));
    test::Offscreen off;
    bool made = off.init(1920, 1080);
    g_lettra_builtin_face_hook = nullptr;
    if (!made) {
        state.SkipWithError("no headless renderer");
        return;
    }
    Renderer* r = &off.r;
    test::Desktop_Tree tree;
    test::desktop_tree(&tree, icons, tiles, 1920, true);
    if (!off.begin()) {
        state.SkipWithError("frame_begin refused");
        return;
    }
    uint64_t quads = 0;
    for (auto _ : state) {
        base::arena_reset(base::g_scratch);
        r->wrap_cache = nullptr;
        r->cur->overlays = Overlay_List{};
        batch_begin(r);
        render_view(r, tree.root, {0, 0}, {1920, 1080});
        overlay_pass(r);
        quads = r->cur->batch.vertices.len / 4;
        benchmark::DoNotOptimize(r->cur->batch.vertices.ptr);
    }
    state.counters["quads"] = (double)quads;
    state.counters["ranges"] = (double)r->cur->batch.ranges.len;
    off.end_and_read();
    off.destroy();
}
BENCHMARK(bm_desktop_frame)
    ->ArgsProduct({{50, 200, 500}, {0, 1}})
    ->ArgNames({"tiles", "engine"})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
