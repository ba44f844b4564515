// vitral-gpu-scene: draws a known scene with the toolkit's renderer on a
// bottom-layer surface, the way the desktop does (embedded mode, one window
// target), for the end-to-end tests on headless sway.
//
//   vitral-gpu-scene [--frames N] [--resizes K] [--hold] [--output NAME]
//                    [--hazard] [--interval MS]
//
// Draws until N frames are done and K configures with a new size have been
// handled (each re-creates the swapchain as the desktop's resize handler
// does), then prints its figures and exits 0; with --hold it prints
// "vitral-gpu-scene: ready" instead and keeps the last frame on screen until
// SIGTERM. --interval waits that long between frames. --hazard first records
// a deliberate write-after-write hazard (two copies into one image without
// a barrier), for checking that synchronisation validation is on. Standard
// output carries only the toolkit's own line; everything else is stderr.
#include <time.h>
#include <wayland-client.h>

#include <cstdlib>
#include <cstring>
#include <vulkan/vulkan.h>

#include "base/arena.h"
#include "tests/vitral/layer_scene.h"
#include "vitral/clip.h"
#include "vitral/draw.h"
#include "vitral/gpu_choice.h"
#include "vitral/renderer.h"
#include "vitral/text.h"
#include "vitral/vk.h"
#include "vitral/vk_image.h"
#include "wl/wayland.h"

namespace {

using vitral::test::g_stop;
using vitral::test::now_ms;
using vitral::test::say;

vitral::Window g_window;
vitral::Renderer g_renderer;
int g_resizes = 0;

// As the desktop's resize handler: a new size re-creates the swapchain.
void on_resize(uint32_t w, uint32_t h) {
    if (!vitral::test::layer_resize(&g_renderer, &g_window, w, h)) return;
    g_window.resized = true;
    g_resizes++;
    say("resized %ux%u", w, h);
}

// The scene the end-to-end test checks, in logical pixels of a W x H window:
// an opaque red block at the top left, an opaque blue block at the bottom
// right, a 50% white block at (200, 100), a soft shadow under a rounded
// green panel, and a line of text.
void draw_scene(vitral::Renderer* r, float w, float h) {
    using namespace vitral;
    draw_rect(r, {0, 0}, {100, 60}, {1, 0, 0, 1}, 0);
    draw_rect(r, {w - 80, h - 50}, {80, 50}, {0, 0, 1, 1}, 0);
    draw_rect(r, {200, 100}, {120, 80}, {1, 1, 1, 0.5f}, 0);
    draw_shadow(r, {400, 100}, {160, 100}, 12, 16, {0, 0, 0, 0.5f}, {0, 4});
    draw_rect(r, {400, 100}, {160, 100}, {0.1f, 0.7f, 0.3f, 1}, 12);
    push_clip(r, {600, 100}, {40, 40});
    draw_rect(r, {580, 80}, {80, 80}, {1, 1, 0, 1}, 0);  // cut to 40 x 40 at (600, 100)
    pop_clip(r);
    draw_text(r, "vitral 0123", {200, 260}, 24, {1, 1, 1, 1}, 0);
}

// Two copies into the same texels with no barrier between them.
void record_hazard(vitral::Renderer* r) {
    using namespace vitral;
    VkBuffer buf;
    VkDeviceMemory mem;
    if (!vk_make_buffer(r, 64, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, &buf, &mem)) return;
    VkCommandBuffer cb;
    if (!vk_one_shot_begin(r, &cb)) return;
    vk_image_barrier(cb, r->text.atlas_image, 1, UPLOAD_FROM_SAMPLED);
    for (int i = 0; i < 2; i++) vk_copy_to_image(cb, buf, r->text.atlas_image, 0, 0, 0, 8, 8);
    vk_image_barrier(cb, r->text.atlas_image, 1, UPLOAD_TO_SAMPLED);
    // A failure has printed its call; the scene's pixels then show it.
    (void)vk_one_shot_end(r, cb);
    vk_free_buffer(r, &buf, &mem);
}

}  // namespace

int main(int argc, char** argv) {
    vitral::test::g_scene_name = "vitral-gpu-scene";
    int frames = 60, resizes = 0, interval_ms = 0;
    bool hold = false, hazard = false;
    const char* output = nullptr;
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "--frames") && i + 1 < argc) frames = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--resizes") && i + 1 < argc) resizes = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--interval") && i + 1 < argc) interval_ms = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--output") && i + 1 < argc) output = argv[++i];
        else if (!strcmp(argv[i], "--hold")) hold = true;
        else if (!strcmp(argv[i], "--hazard")) hazard = true;
        else {
            say("unknown argument %s", argv[i]);
            return 2;
        }
    }
    vitral::test::catch_stop_signals();

    if (!vitral::test::layer_open("vitral-scene", output)) return 1;
    g_window = vitral::test::layer_window();
    g_window.transparent = true;
    if (!vitral::renderer_init(&g_renderer, &g_window)) {
        say("renderer_init failed");
        return 1;
    }
    wl::on_resize = on_resize;

    vitral::Window_Target* t = g_renderer.cur;
    VkSurfaceCapabilitiesKHR caps{};
    vitral::g_vk.vkGetPhysicalDeviceSurfaceCapabilitiesKHR(g_renderer.phys_device, t->surface, &caps);
    say("swapchain %s %s %s images %u extent %ux%u",
        vitral::vk_format_name(t->swap_format), vitral::vk_present_mode_name(g_renderer.present_mode),
        vitral::vk_composite_alpha_name(vitral::choose_composite_alpha(caps.supportedCompositeAlpha)),
        t->swap_images.len, t->swap_extent.width, t->swap_extent.height);
    if (hazard) record_hazard(&g_renderer);

    int done = 0;
    bool ready = false;
    double total_ms = 0, max_ms = 0, begin_ms = now_ms();
    while (!g_stop && !wl::closed) {
        if (kl_pump(wl::display, ready ? 100 : 0) < 0) break;
        if (ready) continue;
        double t0 = now_ms();
        if (vitral::frame_begin(&g_renderer, &g_window)) {
            draw_scene(&g_renderer, (float)g_window.size_logical[0], (float)g_window.size_logical[1]);
            vitral::frame_end(&g_renderer);
            double dt = now_ms() - t0;
            total_ms += dt;
            if (dt > max_ms) max_ms = dt;
            done++;
            if (done % 50 == 0) say("frame %d at %.0f ms", done, now_ms() - begin_ms);
        }
        wl_display_flush(wl::display);
        base::arena_reset(base::g_scratch);
        if (done >= frames && g_resizes >= resizes) {
            say("%d frames in %.0f ms: frame_begin..frame_end mean %.2f ms, max %.2f ms, "
                "present mode %s",
                done, now_ms() - begin_ms, done ? total_ms / done : 0.0, max_ms,
                vitral::vk_present_mode_name(g_renderer.present_mode));
            if (!hold) break;
            say("ready");
            ready = true;
        }
        if (interval_ms > 0) {
            timespec ts{interval_ms / 1000, (long)(interval_ms % 1000) * 1000000L};
            nanosleep(&ts, nullptr);
        }
    }
    vitral::renderer_destroy(&g_renderer);
    wl_display_disconnect(wl::display);
    say("shut down");
    return 0;
}
