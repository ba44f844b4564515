// vitral-gpu-bench: CPU cost of the renderer (Google Benchmark).
//
//   Batch_Emit/10000      10,000 quads into a batch (rects, glyphs, images
//                         with their ranges, clips), no GPU
//   Frame_Tiles/200       one whole frame of 200 desktop-like tiles at
//                         1920 x 1080 on the real driver: frame_begin, the
//                         drawing, frame_end (buffers, recording, submit)
//   Frame_Tiles/0         the same frame without tiles (clear only)
//
// Counters: allocs = heap allocations per iteration (malloc, calloc and
// realloc calls on the benchmark's thread, driver calls included; not
// counted in sanitizer builds); draw_allocs = those made while the tiles are drawn
// into the batch (the toolkit's own per-frame work); end_us = time spent in
// frame_end alone.
#include <benchmark/benchmark.h>
#include <time.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/arena.h"
#include "tests/vitral/gpu_offscreen.h"
#include "vitral/clip.h"
#include "vitral/draw.h"
#include "vitral/text.h"

// Counting allocator: the malloc family of the benchmark's own thread (the
// driver's worker threads are not counted), passed on to glibc.
#if !defined(__SANITIZE_ADDRESS__)
static std::atomic<uint64_t> g_allocs{0};
static thread_local bool t_counted = false;
static void count_this_thread() { t_counted = true; }
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* malloc(size_t n) {
    if (t_counted) g_allocs.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(n);
}
void* calloc(size_t a, size_t b) {
    if (t_counted) g_allocs.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(a, b);
}
void* realloc(void* p, size_t n) {
    if (t_counted) g_allocs.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, n);
}
}
static uint64_t alloc_count() { return g_allocs.load(std::memory_order_relaxed); }
#define VITRAL_BENCH_COUNTS_ALLOCS 1
#else
static void count_this_thread() {}
static uint64_t alloc_count() { return 0; }
#endif

namespace {

using namespace vitral;

const VkDescriptorSet FAKE_SET = reinterpret_cast<VkDescriptorSet>(uintptr_t(0x100));

void Batch_Emit(benchmark::State& state) {
    Renderer r;
    Window_Target t;
    t.fb_size[0] = t.fb_size_px[0] = 1920;
    t.fb_size[1] = t.fb_size_px[1] = 1080;
    r.cur = &t;
    const int n = (int)state.range(0);
    uint64_t allocs = 0, iters = 0;
    count_this_thread();
    for (auto _ : state) {
        uint64_t a0 = alloc_count();
        batch_begin(&r);
        for (int i = 0; i < n; i++) {
            float x = (float)(i % 100) * 19, y = (float)(i / 100 % 50) * 21;
            switch (i & 7) {
            case 0: push_clip(&r, {x, y}, {18, 20}); break;
            case 1: batch_push_image(&r, FAKE_SET, {x, y}, {16, 16}, {0, 0}, {1, 1}, {1, 1, 1, 1}, 4); continue;
            case 2: pop_clip(&r); break;
            case 3: draw_shadow(&r, {x, y}, {16, 16}, 4, 8, {0, 0, 0, 0.3f}, {0, 2}); continue;
            default: break;
            }
            if (i & 1) draw_rect(&r, {x, y}, {16, 18}, {0.2f, 0.4f, 0.8f, 1}, 6);
            else batch_push_glyph(&r, x, y, x + 7, y + 9, 0.1f, 0.1f, 0.2f, 0.2f, {1, 1, 1, 1});
        }
        benchmark::DoNotOptimize(t.batch.vertices.ptr);
        if (iters++ > 0) allocs += alloc_count() - a0;  // the first frame grows the lists
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.counters["allocs"] = iters > 1 ? (double)allocs / (double)(iters - 1) : 0;
    state.counters["ranges"] = t.batch.ranges.len;
    batch_destroy(&t.batch);
}
BENCHMARK(Batch_Emit)->Arg(10000)->Unit(benchmark::kMicrosecond);

double now_us() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e6 + ts.tv_nsec / 1e3;
}

// A tile as the desktop draws one: shadow, pill background, icon image
// with rounded corners, a label of glyphs under a clip.
void draw_tile(Renderer* r, VkDescriptorSet icon, int i) {
    float x = 20 + (float)(i % 20) * 94, y = 20 + (float)(i / 20) * 104;
    draw_shadow(r, {x, y}, {88, 96}, 8, 16, {0, 0, 0, 0.28f}, {0, 4});
    draw_rect(r, {x, y}, {88, 96}, {0.3f, 0.5f, 0.9f, 0.3f}, 8);
    batch_push_image(r, icon, {x + 16, y + 8}, {56, 56}, {0, 0}, {1, 1}, {1, 1, 1, 1}, 6);
    push_clip(r, {x + 2, y + 68}, {84, 26});
    char label[32];
    snprintf(label, sizeof label, "Document %d.pdf", i);
    draw_text(r, label, {x + 6, y + 84}, 11, {1, 1, 1, 1}, 0);
    pop_clip(r);
}

void Frame_Tiles(benchmark::State& state) {
    count_this_thread();
    test::Offscreen off;
    if (!off.init(1920, 1080)) {
        state.SkipWithError("no headless renderer");
        return;
    }
    std::vector<uint8_t> rgba;
    for (int i = 0; i < 64 * 64; i++) rgba.insert(rgba.end(), {(uint8_t)i, 120, 200, 255});
    test::Test_Texture icon;
    if (!test::test_texture_create(&off.r, 64, 64, rgba, &icon)) {
        state.SkipWithError("no texture");
        off.destroy();
        return;
    }
    const int tiles = (int)state.range(0);
    uint64_t draw_allocs = 0;
    auto one_frame = [&](double* end_us) {
        if (!off.begin()) return false;
        uint64_t a0 = alloc_count();
        for (int i = 0; i < tiles; i++) draw_tile(&off.r, icon.set, i);
        draw_allocs += alloc_count() - a0;
        double t0 = now_us();
        frame_end(&off.r);
        *end_us = now_us() - t0;
        base::arena_reset(base::g_scratch);
        return true;
    };
    double warm;
    for (int i = 0; i < 4; i++) one_frame(&warm);  // glyphs, buffers, pipeline caches
    draw_allocs = 0;
    double end_total = 0;
    uint64_t allocs = 0;
    for (auto _ : state) {
        uint64_t a0 = alloc_count();
        double end_us = 0;
        if (!one_frame(&end_us)) {
            state.SkipWithError("frame_begin refused");
            break;
        }
        allocs += alloc_count() - a0;
        end_total += end_us;
    }
    double n = (double)state.iterations();
    state.counters["end_us"] = n > 0 ? end_total / n : 0;
    state.counters["allocs"] = n > 0 ? (double)allocs / n : 0;
    state.counters["draw_allocs"] = n > 0 ? (double)draw_allocs / n : 0;
    state.counters["vertices"] = off.r.cur->batch.vertices.len;
    state.counters["ranges"] = off.r.cur->batch.ranges.len;
    test::test_texture_destroy(&off.r, &icon);
    off.destroy();
}
BENCHMARK(Frame_Tiles)->Arg(0)->Arg(200)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
