// drag_source: a drag source for tests, written against libwayland-client
// alone (not the platform library, whose receiving side it exercises). It
// shows a small square on the top layer of one output; every left press on
// it starts a drag through wl_data_device.start_drag that offers the given
// types and actions and, when a receiver asks for data, writes the given
// list into the receiver's pipe.
//
// Usage: drag_source [options]
//   --output NAME     output to show on (default HEADLESS-2)
//   --size N          side of the square in pixels (default 200)
//   --type MIME       an offered type; repeatable (default text/uri-list)
//   --actions LIST    comma-separated copy, move, ask (default copy,move)
//   --list TEXT       the text written for any requested type
//   --list-file PATH  the same, read from a file
//   --hold            keep every pipe open after writing (never closes it)
//   --run-ms N        run time (default 60000)
//
// It prints one flushed line per event on stdout:
//   ready W H          the square is mapped (the compositor has its commit)
//   press SERIAL       a left press started a drag (the compositor has it)
//   target MIME|-      the type the receiver would take (- for none)
//   action N           the action the compositor chose
//   send MIME          a receiver asked for data
//   wrote N            bytes written before the receiver stopped reading
//   dropped            the drop was performed
//   finished           the receiver finished the drop
//   cancelled          the drag ended without a finished drop
// The seat is bound at version 1, so only the five pointer events of that
// version ever arrive.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "wlr-layer-shell-unstable-v1-client.h"

namespace {

constexpr uint32_t BTN_LEFT = 272;

struct Options {
    std::string output = "HEADLESS-2";  // output the square is shown on
    int size = 200;                     // side of the square
    std::vector<std::string> types;     // offered types
    uint32_t actions = 0;               // offered dnd actions
    std::string list;                   // text written into each pipe
    bool hold = false;                  // never close a pipe
    int run_ms = 60000;                 // lifetime
};

struct Output {
    wl_output* proxy;   // the bound output
    std::string name;   // from its name event
};

Options g_opt;
wl_display* g_display;
wl_registry* g_registry;
wl_compositor* g_compositor;
wl_shm* g_shm;
wl_seat* g_seat;
wl_data_device_manager* g_ddm;
zwlr_layer_shell_v1* g_layer_shell;
std::vector<Output> g_outputs;
wl_surface* g_surface;
zwlr_layer_surface_v1* g_layer_surface;
wl_buffer* g_buffer;
wl_pointer* g_pointer;
wl_data_device* g_dd;
wl_data_offer* g_own_offer;       // the offer of a drag over our own square
wl_data_source* g_source;         // the drag under way, if any
std::vector<int> g_held;          // pipes kept open by --hold

void say(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void say(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vprintf(fmt, ap);
    va_end(ap);
    printf("\n");
    fflush(stdout);
}

// ---- outputs ----------------------------------------------------------------
void out_geometry(void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*, const char*,
                  int32_t) {}
void out_mode(void*, wl_output*, uint32_t, int32_t, int32_t, int32_t) {}
void out_done(void*, wl_output*) {}
void out_scale(void*, wl_output*, int32_t) {}
void out_name(void*, wl_output* o, const char* name) {
    for (Output& out : g_outputs)
        if (out.proxy == o) out.name = name;
}
void out_description(void*, wl_output*, const char*) {}
const wl_output_listener out_listener = {out_geometry, out_mode, out_done, out_scale, out_name, out_description};

// ---- the data source --------------------------------------------------------
void src_target(void*, wl_data_source*, const char* mime) { say("target %s", mime ? mime : "-"); }

void src_send(void*, wl_data_source*, const char* mime, int32_t fd) {
    say("send %s", mime);
    size_t off = 0;
    while (off < g_opt.list.size()) {
        ssize_t n = write(fd, g_opt.list.data() + off, g_opt.list.size() - off);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // the receiver closed its end
        off += (size_t)n;
    }
    say("wrote %zu", off);
    if (g_opt.hold) g_held.push_back(fd);
    else close(fd);
}

void end_source() {
    if (g_source) wl_data_source_destroy(g_source);
    g_source = nullptr;
}

void src_cancelled(void*, wl_data_source*) {
    say("cancelled");
    end_source();
}
void src_dnd_drop_performed(void*, wl_data_source*) { say("dropped"); }
void src_dnd_finished(void*, wl_data_source*) {
    say("finished");
    end_source();
}
void src_action(void*, wl_data_source*, uint32_t action) { say("action %u", action); }

const wl_data_source_listener src_listener = {src_target, src_send, src_cancelled, src_dnd_drop_performed,
                                              src_dnd_finished, src_action};

// ---- our own data device: drags passing over the square ---------------------
void dd_data_offer(void*, wl_data_device*, wl_data_offer*) {}
void dd_enter(void*, wl_data_device*, uint32_t, wl_surface*, wl_fixed_t, wl_fixed_t, wl_data_offer* offer) {
    if (g_own_offer && g_own_offer != offer) wl_data_offer_destroy(g_own_offer);
    g_own_offer = offer;
}
void dd_end() {
    if (g_own_offer) wl_data_offer_destroy(g_own_offer);
    g_own_offer = nullptr;
}
void dd_leave(void*, wl_data_device*) { dd_end(); }
void dd_motion(void*, wl_data_device*, uint32_t, wl_fixed_t, wl_fixed_t) {}
void dd_drop(void*, wl_data_device*) { dd_end(); }
void dd_selection(void*, wl_data_device*, wl_data_offer* offer) {
    if (offer) wl_data_offer_destroy(offer);
}
const wl_data_device_listener dd_listener = {dd_data_offer, dd_enter, dd_leave, dd_motion, dd_drop, dd_selection};

// ---- pointer (wl_seat version 1: five events) -------------------------------
void drag_started(void* data, wl_callback* cb, uint32_t) {
    wl_callback_destroy(cb);
    say("press %u", (uint32_t)(uintptr_t)data);
}
const wl_callback_listener g_started_listener = {drag_started};

void ptr_enter(void*, wl_pointer*, uint32_t, wl_surface*, wl_fixed_t, wl_fixed_t) {}
void ptr_leave(void*, wl_pointer*, uint32_t, wl_surface*) {}
void ptr_motion(void*, wl_pointer*, uint32_t, wl_fixed_t, wl_fixed_t) {}
void ptr_button(void*, wl_pointer*, uint32_t serial, uint32_t, uint32_t button, uint32_t state) {
    if (button != BTN_LEFT || state != WL_POINTER_BUTTON_STATE_PRESSED || !g_dd) return;
    end_source();
    g_source = wl_data_device_manager_create_data_source(g_ddm);
    wl_data_source_add_listener(g_source, &src_listener, nullptr);
    for (const std::string& t : g_opt.types) wl_data_source_offer(g_source, t.c_str());
    if (wl_data_source_get_version(g_source) >= 3) wl_data_source_set_actions(g_source, g_opt.actions);
    wl_data_device_start_drag(g_dd, g_source, g_surface, nullptr, serial);
    // "press" is printed once the compositor has taken the drag, so that a
    // test moving the pointer after it moves a drag that exists.
    wl_callback* cb = wl_display_sync(g_display);
    wl_callback_add_listener(cb, &g_started_listener, (void*)(uintptr_t)serial);
}
void ptr_axis(void*, wl_pointer*, uint32_t, uint32_t, wl_fixed_t) {}
wl_pointer_listener ptr_listener() {
    wl_pointer_listener l{};
    l.enter = ptr_enter;
    l.leave = ptr_leave;
    l.motion = ptr_motion;
    l.button = ptr_button;
    l.axis = ptr_axis;
    return l;
}
const wl_pointer_listener g_ptr_listener = ptr_listener();

void seat_caps(void*, wl_seat* seat, uint32_t caps) {
    if ((caps & WL_SEAT_CAPABILITY_POINTER) && !g_pointer) {
        g_pointer = wl_seat_get_pointer(seat);
        wl_pointer_add_listener(g_pointer, &g_ptr_listener, nullptr);
    }
}
wl_seat_listener seat_listener_v1() {
    wl_seat_listener l{};
    l.capabilities = seat_caps;
    return l;
}
const wl_seat_listener g_seat_listener = seat_listener_v1();

// ---- registry ---------------------------------------------------------------
void reg_global(void*, wl_registry* r, uint32_t name, const char* iface, uint32_t v) {
    auto min = [](uint32_t a, uint32_t b) { return a < b ? a : b; };
    if (strcmp(iface, "wl_compositor") == 0)
        g_compositor = (wl_compositor*)wl_registry_bind(r, name, &wl_compositor_interface, min(v, 4));
    else if (strcmp(iface, "wl_shm") == 0)
        g_shm = (wl_shm*)wl_registry_bind(r, name, &wl_shm_interface, 1);
    else if (strcmp(iface, "wl_seat") == 0 && !g_seat) {
        g_seat = (wl_seat*)wl_registry_bind(r, name, &wl_seat_interface, 1);
        wl_seat_add_listener(g_seat, &g_seat_listener, nullptr);
    } else if (strcmp(iface, "wl_data_device_manager") == 0)
        g_ddm = (wl_data_device_manager*)wl_registry_bind(r, name, &wl_data_device_manager_interface, min(v, 3));
    else if (strcmp(iface, "zwlr_layer_shell_v1") == 0)
        g_layer_shell = (zwlr_layer_shell_v1*)wl_registry_bind(r, name, &zwlr_layer_shell_v1_interface, 1);
    else if (strcmp(iface, "wl_output") == 0 && v >= 4) {
        auto* o = (wl_output*)wl_registry_bind(r, name, &wl_output_interface, 4);
        g_outputs.push_back({o, ""});
        wl_output_add_listener(o, &out_listener, nullptr);
    }
}
void reg_global_remove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener reg_listener = {reg_global, reg_global_remove};

// ---- the square -------------------------------------------------------------
uint32_t g_width, g_height;  // the square's size

// Said when the compositor answers a sync sent after the commit: by then it
// has mapped the square, so a press that a test sends next lands on it.
void mapped(void*, wl_callback* cb, uint32_t) {
    wl_callback_destroy(cb);
    say("ready %u %u", g_width, g_height);
}
const wl_callback_listener g_mapped_listener = {mapped};

void ls_configure(void*, zwlr_layer_surface_v1* ls, uint32_t serial, uint32_t w, uint32_t h) {
    zwlr_layer_surface_v1_ack_configure(ls, serial);
    if (g_buffer || w == 0 || h == 0) return;
    size_t bytes = (size_t)w * h * 4;
    int fd = memfd_create("drag-source", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, (off_t)bytes) != 0) exit(1);
    void* map = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) exit(1);
    auto* px = (uint32_t*)map;
    for (size_t i = 0; i < (size_t)w * h; i++) px[i] = 0xff2060c0;
    wl_shm_pool* pool = wl_shm_create_pool(g_shm, fd, (int32_t)bytes);
    g_buffer = wl_shm_pool_create_buffer(pool, 0, (int32_t)w, (int32_t)h, (int32_t)w * 4, WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);
    close(fd);
    wl_surface_attach(g_surface, g_buffer, 0, 0);
    wl_surface_damage(g_surface, 0, 0, (int32_t)w, (int32_t)h);
    wl_surface_commit(g_surface);
    g_width = w;
    g_height = h;
    wl_callback* cb = wl_display_sync(g_display);
    wl_callback_add_listener(cb, &g_mapped_listener, nullptr);
}
void ls_closed(void*, zwlr_layer_surface_v1*) { exit(0); }
const zwlr_layer_surface_v1_listener ls_listener = {ls_configure, ls_closed};

bool parse_actions(const std::string& s, uint32_t* out) {
    *out = 0;
    std::stringstream ss(s);
    std::string a;
    while (std::getline(ss, a, ',')) {
        if (a == "copy") *out |= WL_DATA_DEVICE_MANAGER_DND_ACTION_COPY;
        else if (a == "move") *out |= WL_DATA_DEVICE_MANAGER_DND_ACTION_MOVE;
        else if (a == "ask") *out |= WL_DATA_DEVICE_MANAGER_DND_ACTION_ASK;
        else if (!a.empty()) return false;
    }
    return true;
}

bool parse_args(int argc, char** argv) {
    g_opt.actions = WL_DATA_DEVICE_MANAGER_DND_ACTION_COPY | WL_DATA_DEVICE_MANAGER_DND_ACTION_MOVE;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        bool has_value = i + 1 < argc;
        if (a == "--hold") g_opt.hold = true;
        else if (!has_value) return false;
        else if (a == "--output") g_opt.output = argv[++i];
        else if (a == "--size") g_opt.size = atoi(argv[++i]);
        else if (a == "--type") g_opt.types.push_back(argv[++i]);
        else if (a == "--actions") {
            if (!parse_actions(argv[++i], &g_opt.actions)) return false;
        } else if (a == "--list") g_opt.list = argv[++i];
        else if (a == "--list-file") {
            std::ifstream f(argv[++i], std::ios::binary);
            if (!f) return false;
            std::stringstream ss;
            ss << f.rdbuf();
            g_opt.list = ss.str();
        } else if (a == "--run-ms") g_opt.run_ms = atoi(argv[++i]);
        else return false;
    }
    if (g_opt.types.empty()) g_opt.types.push_back("text/uri-list");
    return g_opt.size > 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (!parse_args(argc, argv)) {
        fprintf(stderr, "drag_source: bad arguments\n");
        return 2;
    }
    // A receiver that stops reading closes its end: writes then fail.
    signal(SIGPIPE, SIG_IGN);
    g_display = wl_display_connect(nullptr);
    if (!g_display) {
        fprintf(stderr, "drag_source: no display\n");
        return 1;
    }
    g_registry = wl_display_get_registry(g_display);
    wl_registry_add_listener(g_registry, &reg_listener, nullptr);
    wl_display_roundtrip(g_display);
    wl_display_roundtrip(g_display);
    if (!g_compositor || !g_shm || !g_seat || !g_ddm || !g_layer_shell) {
        fprintf(stderr, "drag_source: missing globals\n");
        return 1;
    }
    wl_output* output = nullptr;
    for (const Output& o : g_outputs)
        if (o.name == g_opt.output) output = o.proxy;
    if (!output) {
        fprintf(stderr, "drag_source: no output %s\n", g_opt.output.c_str());
        return 1;
    }
    g_dd = wl_data_device_manager_get_data_device(g_ddm, g_seat);
    wl_data_device_add_listener(g_dd, &dd_listener, nullptr);
    g_surface = wl_compositor_create_surface(g_compositor);
    g_layer_surface = zwlr_layer_shell_v1_get_layer_surface(g_layer_shell, g_surface, output,
                                                            ZWLR_LAYER_SHELL_V1_LAYER_TOP, "drag-source");
    zwlr_layer_surface_v1_add_listener(g_layer_surface, &ls_listener, nullptr);
    zwlr_layer_surface_v1_set_anchor(g_layer_surface,
                                     ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT);
    zwlr_layer_surface_v1_set_size(g_layer_surface, (uint32_t)g_opt.size, (uint32_t)g_opt.size);
    wl_surface_commit(g_surface);

    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    int64_t end = (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000 + g_opt.run_ms;
    for (;;) {
        clock_gettime(CLOCK_MONOTONIC, &ts);
        int64_t now = (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
        if (now >= end) break;
        wl_display_flush(g_display);
        pollfd pfd = {wl_display_get_fd(g_display), POLLIN, 0};
        int r = poll(&pfd, 1, (int)(end - now));
        if (r < 0 && errno != EINTR) break;
        if (r > 0 && wl_display_dispatch(g_display) < 0) break;
    }
    for (int fd : g_held) close(fd);
    wl_display_disconnect(g_display);
    return 0;
}
