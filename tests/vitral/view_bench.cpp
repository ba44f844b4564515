// CPU cost of render_view and the overlay pass for a desktop-like tree of
// 50, 200 and 500 tiles (icon image, label, pill) with a context menu,
// tooltip and toast, on a headless renderer whose image cache already
// holds the icons. Not a test; run by hand.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "base/arena.h"
#include "tests/vitral/gpu_offscreen.h"
#include "tests/vitral/view_desktop.h"
#include "tests/vitral/view_images.h"
#include "vitral/overlay.h"
#include "vitral/render_view.h"

namespace {

using namespace vitral;

void bm_desktop_frame(benchmark::State& state) {
    const int tiles = (int)state.range(0);
    test::Image_Dir dir;
    std::vector<std::string> icons;
    for (int i = 0; i < 48; i++)
        icons.push_back(dir.solid("icon" + std::to_string(i) + ".png", 64, 64, (uint8_t)(i * 5), 120, 200));
    test::Offscreen off;
    if (!off.init(1920, 1080)) {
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
BENCHMARK(bm_desktop_frame)->Arg(50)->Arg(200)->Arg(500)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
