/*
 * Connects to the compositor, keeps the bound globals in namespace variables and creates one layer
 * surface that spans an output. init installs the hooks before asking for the registry, because
 * globals arrive as events during its round trips; create_desktop relies on the compositor and
 * layer shell found there. Surface and pointer events then pass through small static hooks to
 * whichever on_ callbacks are set.
 */
#include "wl/wayland.h"

#include <algorithm>
#include <cstring>

#include "base/arena.h"
#include "wlr-layer-shell-unstable-v1-client.h"

namespace wl {

// ---- package state ----------------------------------------------------------
wl_display* display;
wl_registry* registry;
wl_compositor* compositor;
wl_shm* shm;
zwlr_layer_shell_v1* layer_shell;
wl_seat* seat;
wl_data_device_manager* ddm;
wl_surface* surface;
zwlr_layer_surface_v1* layer_surface;
// Both stay 0 until a configure event names a non-zero size.
uint32_t width, height;
bool configured;
bool closed;

void (*on_resize)(uint32_t w, uint32_t h);
void (*on_pointer_motion)(float x, float y);
void (*on_pointer_leave)();
void (*on_pointer_button)(uint32_t code, bool pressed);
void (*on_drop)(std::string_view text, float x, float y);

// ---- callbacks installed as platform hooks ----------------------------------
static void global_c(uint32_t name, const char* interface, uint32_t version) {
    // A second announcement binds again and replaces the kept proxy.
    if (strcmp(interface, "wl_compositor") == 0) {
        // Binding above the announced version is a protocol error, hence the minimum: 6 announced
        // binds 4, 3 binds 3.
        compositor = (wl_compositor*)kl_registry_bind(registry, name, KL_BIND_COMPOSITOR,
                                                      std::min(version, 4u));
    } else if (strcmp(interface, "wl_shm") == 0) {
        shm = (wl_shm*)kl_registry_bind(registry, name, KL_BIND_SHM, 1);
    } else if (strcmp(interface, "zwlr_layer_shell_v1") == 0) {
        layer_shell = (zwlr_layer_shell_v1*)kl_registry_bind(registry, name, KL_BIND_LAYER_SHELL, 1);
    } else if (strcmp(interface, "wl_seat") == 0) {
        // Version 1 brings no repeat_info event, so key repeat keeps its defaults of 400 ms, then
        // 25 per second.
        seat = (wl_seat*)kl_registry_bind(registry, name, KL_BIND_SEAT, 1);
        if (seat) kl_seat_init(seat);
    } else if (strcmp(interface, "wl_output") == 0) {
        kl_registry_bind(registry, name, KL_BIND_OUTPUT, std::min(version, 4u));
    } else if (strcmp(interface, "wl_data_device_manager") == 0) {
        // Offers inherit this version; below 3 the drop code skips set_actions and finish.
        ddm = (wl_data_device_manager*)kl_registry_bind(registry, name,
                                                        KL_BIND_DATA_DEVICE_MANAGER,
                                                        std::min(version, 3u));
    }
}

static void configure_c(uint32_t serial, uint32_t w, uint32_t h) {
    // The ack comes before on_resize, so that a commit made in the callback already answers this
    // configure.
    kl_ls_ack(layer_surface, serial);
    // Zero leaves a dimension to the client: keep the last non-zero one.
    if (w != 0) width = w;
    if (h != 0) height = h;
    configured = true;
    // Runs on every configure, changed or not: after 1920 x 1080, an event of 0 x 600 reports 1920
    // x 600.
    if (on_resize) on_resize(width, height);
}

static void closed_c() { closed = true; }

static void motion_c(double x, double y) {
    if (on_pointer_motion) on_pointer_motion((float)x, (float)y);
}

static void leave_c() {
    if (on_pointer_leave) on_pointer_leave();
}

static void button_c(uint32_t code, int pressed) {
    if (on_pointer_button) on_pointer_button(code, pressed != 0);
}

// Scrolling, keys and modifiers are not used by the desktop.
static void axis_c(double, double) {}
static void key_c(uint32_t, const char*, int) {}
static void mods_c(uint32_t) {}
static void kb_leave_c() {}

void drop_hook(const char* text, int, double x, double y) {
    // The move flag is not passed on: the drop menu asks the user.
    if (!on_drop) return;
    // The view borrows the text, and the drop code reuses one static buffer, so on_drop must copy
    // what it keeps.
    std::string_view t = text ? std::string_view(text, strlen(text)) : std::string_view();
    on_drop(t, (float)x, (float)y);
}

// ---- start-up ---------------------------------------------------------------
bool init() {
    display = wl_display_connect(nullptr);
    if (!display) return false;
    kl_set_handlers(global_c, configure_c, closed_c);
    kl_set_pointer_handlers(motion_c, button_c, axis_c);
    kl_set_pointer_leave(leave_c);
    kl_set_kb_leave(kb_leave_c);
    kl_set_keyboard_handlers(key_c, mods_c);
    registry = kl_get_registry(display);
    kl_registry_add_listener(registry);
    // The first round trip delivers the globals and binds them; the second delivers what the new
    // objects send in reply, such as seat capabilities.
    wl_display_roundtrip(display);
    wl_display_roundtrip(display);
    if (!compositor) return false;
    if (!layer_shell) return false;
    return true;
}

void init_cursor() {
    if (shm) kl_cursor_init(compositor, shm);
}

bool create_desktop(const char* name_space, const char* output_name) {
    surface = kl_create_surface(compositor);
    wl_output* output = nullptr;
    if (output_name) {
        output = kl_output_by_name(output_name);
        // An output's name arrives as an event, so each retry makes a round trip before looking
        // again.
        for (int i = 0; !output && i < OUTPUT_LOOKUP_RETRIES; i++) {
            wl_display_roundtrip(display);
            output = kl_output_by_name(output_name);
        }
        if (!output) return false;
    }
    layer_surface = kl_get_layer_surface_on(layer_shell, surface, output, KL_LAYER_BOTTOM, name_space);
    kl_ls_set_anchor(layer_surface, KL_ANCHOR_TOP | KL_ANCHOR_BOTTOM | KL_ANCHOR_LEFT | KL_ANCHOR_RIGHT);
    // Size 0 is allowed only because opposite edges are anchored; the compositor then chooses both
    // dimensions.
    kl_ls_set_size(layer_surface, 0, 0);
    kl_ls_set_exclusive(layer_surface, 0);
    // This first commit carries no buffer; it asks for the configure event that the round trip
    // below waits for.
    kl_surface_commit(surface);
    wl_display_roundtrip(display);
    return configured;
}

// ---- commands ---------------------------------------------------------------
void spawn(std::string_view command) {
    if (command.empty()) return;
    // kl_spawn needs a terminated string, which a view does not promise, so the scratch arena
    // holds a copy.
    kl_spawn(base::arena_cstr(base::g_scratch, command));
}

void launch_app(std::string_view exec) {
    std::string_view q = sq(exec);
    spawn(base::arena_printf(base::g_scratch, "kelta-launch %.*s", (int)q.size(), q.data()));
}

}  // namespace wl
