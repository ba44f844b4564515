// Wall time of the desktop's frames on lavapipe, offscreen at 1280 x 720,
// from frame_begin to the GPU's finish: building the view, the retained
// frame's plan, recording, and the driver's work on all its threads. The
// entries are placed as the scan places them without a layout file: the
// first free cells of the searched columns, then everything else on the
// first cell, where it piles up; tiles past the right edge pile up there.
// Each entry has the theme's own icon for a text file.
//   BM_Frame/unchanged        nothing changed: the retained image is copied
//   BM_Frame/hover_tile       the pointer between two tiles off the piles
//   BM_Frame/hover_pile       the pointer between the first-cell pile and
//                             a tile
//   BM_Frame/rescan           a rescan after one new entry early in the
//                             listing: every later tile moves one cell on,
//                             the last of the searched cells' into the pile
//   BM_Frame/full_redraw      every frame rasterised in full
// With KELTA_FRAME_DUMP=<prefix>, each scene ends with a full redraw of its
// odd frame, written as raw B, G, R, A bytes to <prefix>.<scene>.<entries>:
// two builds' files compare byte for byte (a shader change that must not
// change a pixel, say).
// Not a test; run by hand. The machine may be shared: the load average is
// printed with the figures.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

#include "apps/appdb/icons.h"
#include "apps/keltatheme/theme.h"
#include "apps/vitral_desktop/frame.h"
#include "apps/vitral_desktop/grid.h"
#include "apps/vitral_desktop/records.h"
#include "apps/vitral_desktop/state.h"
#include "base/arena.h"
#include "tests/apps/vitral_desktop/desk_state.h"
#include "tests/vitral/gpu_offscreen.h"
#include "vitral/render_view.h"
#include "vitral/retain.h"
#include "vitral/vk.h"
#include "wl/wayland.h"

using namespace desktop;

namespace {

constexpr uint32_t W = 1280, H = 720;

enum Scene : int { UNCHANGED, HOVER_TILE, HOVER_PILE, RESCAN, FULL_REDRAW };
const char* const SCENE_NAMES[] = {"unchanged", "hover_tile", "hover_pile", "rescan", "full_redraw"};

std::string load_average() {
    std::ifstream f("/proc/loadavg");
    std::string a;
    f >> a;
    return "load " + a;
}

// n entries in the scan's cells; `shift_from` and later take the next cell.
void place(size_t n, size_t shift_from, const std::string& icon) {
    g_items.clear();
    for (size_t i = 0; i < n; i++) {
        Item it;
        it.name = it.label = "file " + std::to_string(i) + ".txt";
        it.path = "/nowhere/" + it.name;
        it.icon = icon;
        Cell c = desk_test::scan_cell((int64_t)(i >= shift_from ? i + 1 : i));
        it.col = c.col;
        it.row = c.row;
        g_items.push_back(it);
    }
}

void point_at_cell(int64_t col, int64_t row) {
    Item probe;
    probe.col = col;
    probe.row = row;
    vitral::Rect t = tile_rect(probe);
    g_ptr_in = true;
    g_px = t.x + t.w / 2;
    g_py = t.y + t.h / 2;
}

void BM_Frame(benchmark::State& state) {
    Scene scene = (Scene)state.range(0);
    size_t n = (size_t)state.range(1);
    desk_test::reset_desktop_state();
    keltatheme::state_reset();
    keltatheme::Theme th = keltatheme::apply_settings(keltatheme::Settings{});
    wl::width = W;
    wl::height = H;
    std::string icon = appdb::resolve_icon("text-x-generic");
    vitral::test::Offscreen off;
    if (!off.init(W, H)) {
        state.SkipWithError("no headless renderer");
        return;
    }
    off.r.cur->full_redraw = scene == FULL_REDRAW;
    place(n, n, icon);
    auto frame = [&] {
        if (!off.begin()) return false;
        vitral::View root = desktop_view(th, (float)W, (float)H);
        vitral::render_view(&off.r, root, {0, 0}, {(float)W, (float)H});
        vitral::frame_end(&off.r);
        vitral::g_vk.vkDeviceWaitIdle(off.r.device);
        base::arena_reset(base::g_scratch);
        return true;
    };
    // Warm: the icon decoded, the glyphs in the atlas, the runs shaped.
    for (int k = 0; k < 3; k++) frame();
    vitral::Retain_Stats before = off.r.cur->retain.stats;
    // The scene's change for frame k: odd and even frames alternate.
    auto change = [&](uint64_t k) {
        switch (scene) {
        case HOVER_TILE: point_at_cell(3 + (int64_t)(k % 2), 1); break;
        case HOVER_PILE: k % 2 ? point_at_cell(0, 0) : point_at_cell(2, 1); break;
        case RESCAN: place(n, k % 2 ? std::min<size_t>(n / 2, 160) : n, icon); break;
        case FULL_REDRAW: point_at_cell(3 + (int64_t)(k % 2), 1); break;
        case UNCHANGED: break;
        }
    };
    uint64_t k = 0;
    for (auto _ : state) {
        change(k++);
        if (!frame()) {
            state.SkipWithError("frame_begin refused");
            break;
        }
    }
    if (const char* dump = getenv("KELTA_FRAME_DUMP")) {
        change(1);
        off.r.cur->full_redraw = true;
        off.begin();
        vitral::View root = desktop_view(th, (float)W, (float)H);
        vitral::render_view(&off.r, root, {0, 0}, {(float)W, (float)H});
        std::vector<uint8_t> px = off.end_and_read();
        std::string name = std::string(dump) + "." + SCENE_NAMES[scene] + "." + std::to_string(n);
        if (FILE* f = fopen(name.c_str(), "wb")) { fwrite(px.data(), 1, px.size(), f); fclose(f); }
    }
    const vitral::Retain_Stats& s = off.r.cur->retain.stats;
    state.counters["full"] = (double)(s.full - before.full);
    state.counters["partial"] = (double)(s.partial - before.partial);
    state.counters["copy"] = (double)(s.copy - before.copy);
    state.counters["damaged_px"] = (double)s.damaged_px;
    state.SetLabel(std::string(SCENE_NAMES[scene]) + ", " + std::to_string(n) + " entries, " + load_average());
    off.destroy();
    desk_test::reset_desktop_state();
}

}  // namespace

BENCHMARK(BM_Frame)
    ->ArgsProduct({{UNCHANGED, HOVER_TILE, HOVER_PILE, RESCAN, FULL_REDRAW}, {200, 2000}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

BENCHMARK_MAIN();
