/*
 * Connects a test program to a Wayland layer surface and hands that surface to the renderer in
 * embedded mode. layer_open has to succeed first, since the window description and the surface
 * callback read the size and handles it leaves in wl. The renderer calls back for the Vulkan
 * surface, and later size changes go through layer_resize. Logging, a clock and a stop flag set by
 * signals serve the program's main loop.
 */
#include "tests/vitral/layer_scene.h"

#include <time.h>
#include <wayland-client.h>

#include <cstdarg>
#include <cstdio>
#include <vulkan/vulkan_wayland.h>

#include "wl/wayland.h"

namespace vitral::test {

const char* g_scene_name = "";
// The only thing the signal handler touches, of a type that may be written there.
volatile sig_atomic_t g_stop = 0;

static const char* const INSTANCE_EXTS[] = {"VK_KHR_surface", "VK_KHR_wayland_surface"};

bool layer_open(const char* name_space, const char* output) {
    if (!wl::init()) {
        say("wayland init failed");
        return false;
    }
    if (!wl::create_desktop(name_space, output)) {
        say("create_desktop failed");
        return false;
    }
    return true;
}

bool layer_create_surface(VkInstance instance, void*, VkSurfaceKHR* out) {
    auto create = (PFN_vkCreateWaylandSurfaceKHR)vkGetInstanceProcAddr(instance,
                                                                       "vkCreateWaylandSurfaceKHR");
    // Null when the instance was created without the Wayland surface extension.
    if (!create) return false;
    VkWaylandSurfaceCreateInfoKHR ci{};
    ci.sType = VK_STRUCTURE_TYPE_WAYLAND_SURFACE_CREATE_INFO_KHR;
    ci.display = wl::display;
    ci.surface = wl::surface;
    return create(instance, &ci, nullptr, out) == VK_SUCCESS;
}

Window layer_window() {
    Window w{};
    w.size_px[0] = w.size_logical[0] = wl::width;
    w.size_px[1] = w.size_logical[1] = wl::height;
    w.scale = 1;
    w.embedded = true;
    w.emb_instance_exts = base::Span<const char* const>(INSTANCE_EXTS);
    w.emb_get_proc_addr = vkGetInstanceProcAddr;
    w.emb_create_surface = layer_create_surface;
    return w;
}

// Returns whether the size changed, not whether the rebuild worked. A zero width or height is
// stored but builds nothing.
bool layer_resize(Renderer* r, Window* w, uint32_t width, uint32_t height) {
    if (width == w->size_px[0] && height == w->size_px[1]) return false;
    w->size_px[0] = w->size_logical[0] = width;
    w->size_px[1] = w->size_logical[1] = height;
    w->scale = 1;
    // A failed rebuild has printed its line; the next frame tries again.
    if (width && height) (void)vk_recreate_swapchain(r, w);
    return true;
}

void say(const char* fmt, ...) {
    // Longer messages are cut to 511 characters.
    char line[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    fprintf(stderr, "%s: %s\n", g_scene_name, line);
    fflush(stderr);
}

double now_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

static void on_signal(int) { g_stop = 1; }

void catch_stop_signals() {
    signal(SIGTERM, on_signal);
    signal(SIGINT, on_signal);
}

}  // namespace vitral::test
