// kelta-desktop: the icons of ~/Desktop on a bottom-layer surface of one
// output. One process serves one output; arguments are ignored.
#include <sys/stat.h>
#include <wayland-client.h>

#include <cstdio>
#include <cstdlib>
#include <vulkan/vulkan.h>
#include <vulkan/vulkan_wayland.h>

#include "apps/appdb/appdb.h"
#include "apps/keltatheme/theme.h"
#include "apps/vitral_desktop/drop.h"
#include "apps/vitral_desktop/frame.h"
#include "apps/vitral_desktop/input.h"
#include "apps/vitral_desktop/loop.h"
#include "apps/vitral_desktop/outputs.h"
#include "apps/vitral_desktop/scan.h"
#include "apps/vitral_desktop/state.h"
#include "base/arena.h"
#include "base/diag.h"
#include "vitral/platform.h"
#include "vitral/renderer.h"
#include "wl/wayland.h"

namespace desktop {

// create_surface depends on both being enabled on the instance: without them the lookup of
// vkCreateWaylandSurfaceKHR gives null. run hands the list to the renderer through g_window.
static const char* const INSTANCE_EXTS[] = {"VK_KHR_surface", "VK_KHR_wayland_surface"};

// The embedded-surface callback: the Vulkan surface over our layer surface.
[[nodiscard]] static bool create_surface(VkInstance instance, void*, VkSurfaceKHR* out) {
    auto create = (PFN_vkCreateWaylandSurfaceKHR)vkGetInstanceProcAddr(
        instance, "vkCreateWaylandSurfaceKHR");
    if (!create) {
        base::app_log("vkCreateWaylandSurfaceKHR not found");
        *out = VK_NULL_HANDLE;
        return false;
    }
    VkWaylandSurfaceCreateInfoKHR ci{};
    ci.sType = VK_STRUCTURE_TYPE_WAYLAND_SURFACE_CREATE_INFO_KHR;
    ci.display = wl::display;
    ci.surface = wl::surface;
    if (create(instance, &ci, nullptr, out) != VK_SUCCESS) {
        base::app_log("vkCreateWaylandSurfaceKHR failed");
        return false;
    }
    return true;
}

// Ends the process with status 1 and no teardown; run uses it only for start-up steps it cannot go
// on without.
[[noreturn]] static void fail(const char* what) {
    base::app_log("%s", what);
    exit(1);
}

// On failure *ns is left untouched, so callers must test the result. The cast comes before the
// multiplication to keep it in 64 bits: 5 s and 20 ns give 5000000020.
static bool mtime_ns(std::string_view path, int64_t* ns) {
    struct stat st;
    if (stat(base::arena_cstr(base::g_scratch, path), &st) != 0) return false;
    *ns = (int64_t)st.st_mtim.tv_sec * 1000000000 + st.st_mtim.tv_nsec;
    return true;
}

// ---- the loop's contact with the world --------------------------------------
static int io_pump(int timeout_ms) { return kl_pump(wl::display, timeout_ms); }
static void io_draw() { render_frame(g_r, g_w, &g_theme); }
// Closes each iteration. Strings in scratch memory, such as the result of desktop_dir or the rows
// of menu_entries, do not survive it and must not be kept.
static void io_end_iteration() {
    wl_display_flush(wl::display);  // a broken connection shows in the next pump
    base::arena_reset(base::g_scratch);
}
static bool io_closed() { return wl::closed; }

// Positional, in the field order of Loop_Io. The rescan, draw and end_iteration entries share one
// type, so swapping them would still compile.
static const Loop_Io REAL_IO = {io_pump, kl_now_ms, mtime_ns, scan_desktop, io_draw, io_end_iteration, io_closed};

static int run() {
    base::startup_mark("main");
    if (!wl::init()) fail("wayland init failed");
    base::startup_mark("wayland");

    const char* my_output = getenv("KELTA_DESKTOP_OUTPUT");
    g_my_output = my_output ? my_output : "";
    g_present = parse_outputs(getenv("KELTA_DESKTOP_OUTPUTS"));
    g_primary = is_primary(g_my_output, g_present);

    // The raw value goes to the lookup: set but empty never matches.
    if (!wl::create_desktop("kelta-desktop", my_output)) fail("create_desktop failed");
    base::startup_mark("layer surface");

    g_window.size_px[0] = g_window.size_logical[0] = wl::width;
    g_window.size_px[1] = g_window.size_logical[1] = wl::height;
    g_window.scale = 1.0f;
    g_window.transparent = true;
    g_window.embedded = true;
    g_window.emb_instance_exts = base::Span<const char* const>(INSTANCE_EXTS);
    g_window.emb_get_proc_addr = vkGetInstanceProcAddr;
    g_window.emb_create_surface = create_surface;
    g_w = &g_window;

    if (!vitral::renderer_init(&g_renderer, &g_window)) fail("renderer_init failed");
    g_r = &g_renderer;
    // The loop draws on pointer motion and every 2 s whether or not anything
    // changed; only frames that show something new reach the compositor.
    g_renderer.skip_unchanged = true;
    // The first frame ends start-up; the retained image can wait for the
    // second.
    g_renderer.first_frame_direct = true;
    // On lavapipe every texture or scissor change in a frame costs a copy
    // of the rasteriser's state; the tiles alternate between icons and
    // glyphs.
    g_renderer.draw_in_runs = true;

    g_theme = keltatheme::load();
    base::startup_mark("theme");
    g_desk_w = wl::width;
    g_desk_h = wl::height;

    wl::on_resize = handle_resize;
    wl::on_pointer_motion = handle_motion;
    wl::on_pointer_leave = handle_leave;
    wl::on_pointer_button = handle_button_code;
    if (wl::ddm && wl::seat) {
        kl_set_drop(wl::drop_hook);
        kl_dnd_init(wl::ddm, wl::seat, wl::display);
    }
    wl::on_drop = handle_drop;

    appdb::build();
    base::startup_mark("application entries");

    scan_desktop();
    int64_t m;
    if (mtime_ns(desktop_dir(), &m)) g_desk_mtime = m;
    base::startup_mark("scan");

    render_frame(g_r, g_w, &g_theme);
    wl_display_flush(wl::display);
    base::startup_mark("first frame flushed");
    base::startup_trace_end();
    wl::init_cursor();
    base::arena_reset(base::g_scratch);

    Loop_Timers timers;
    timers.last_frame_ms = timers.last_check_ms = kl_now_ms();
    if (!wl::closed) run_loop(REAL_IO, timers);

    vitral::renderer_destroy(&g_renderer);
    wl_display_disconnect(wl::display);
    return 0;
}

}  // namespace desktop

int main() { return desktop::run(); }
