// What the platform library's probe clients (seat_probe, drop_probe) have in
// common: the globals they bind, one layer surface over a whole output
// filled with a single byte value, the "ready W H" line once it is mapped,
// and the run loop. Each probe sets its name and fill, hands on_configure
// and on_closed to kl_set_handlers, and binds what else it needs after
// bind_global.
#pragma once

#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "wl/shim.h"
#include "wlr-layer-shell-unstable-v1-client.h"

namespace probe {

inline const char* g_name = "probe";  // the prefix of its diagnostics
inline wl_display* g_display;         // the connection, once made
inline int g_fill = 0;                // the byte every pixel is made of
inline wl_registry* g_registry;
inline wl_compositor* g_compositor;
inline wl_shm* g_shm;
inline wl_seat* g_seat;
inline zwlr_layer_shell_v1* g_layer_shell;
inline wl_surface* g_surface;
inline zwlr_layer_surface_v1* g_layer_surface;
inline wl_buffer* g_buffer;
inline uint32_t g_width, g_height;  // the size of g_buffer

inline uint32_t min_version(uint32_t a, uint32_t b) { return a < b ? a : b; }

// Binds the compositor, shm, layer shell, the seat at version 1 (its input
// started) and the outputs. False for any other interface.
inline bool bind_global(uint32_t name, const char* interface, uint32_t version) {
    if (strcmp(interface, "wl_compositor") == 0)
        g_compositor = (wl_compositor*)kl_registry_bind(g_registry, name, KL_BIND_COMPOSITOR, min_version(version, 4));
    else if (strcmp(interface, "wl_shm") == 0)
        g_shm = (wl_shm*)kl_registry_bind(g_registry, name, KL_BIND_SHM, 1);
    else if (strcmp(interface, "zwlr_layer_shell_v1") == 0)
        g_layer_shell = (zwlr_layer_shell_v1*)kl_registry_bind(g_registry, name, KL_BIND_LAYER_SHELL, 1);
    else if (strcmp(interface, "wl_seat") == 0) {
        g_seat = (wl_seat*)kl_registry_bind(g_registry, name, KL_BIND_SEAT, 1);
        kl_seat_init(g_seat);
    } else if (strcmp(interface, "wl_output") == 0)
        kl_registry_bind(g_registry, name, KL_BIND_OUTPUT, min_version(version, 4));
    else
        return false;
    return true;
}

// The global handler of a probe that binds nothing more.
inline void on_global(uint32_t name, const char* interface, uint32_t version) { bind_global(name, interface, version); }

// "ready W H" once the compositor has answered a sync sent after the
// commit: requests are handled in order, so the surface is mapped by then
// and input that a test sends next finds it. Printed at the commit itself,
// a test on a busy machine could place the pointer before the compositor
// had read the commit.
inline void mapped(void*, wl_callback* cb, uint32_t) {
    wl_callback_destroy(cb);
    printf("ready %u %u\n", g_width, g_height);
    fflush(stdout);
}
inline const wl_callback_listener g_mapped_listener = {mapped};

// The first configure with a size gets the one buffer, then "ready W H".
inline void on_configure(uint32_t serial, uint32_t w, uint32_t h) {
    kl_ls_ack(g_layer_surface, serial);
    if (g_buffer || w == 0 || h == 0) return;
    void* map = nullptr;
    g_buffer = kl_create_buffer(g_shm, (int32_t)w, (int32_t)h, &map);
    if (!g_buffer) {
        fprintf(stderr, "%s: no buffer\n", g_name);
        exit(1);
    }
    g_width = w;
    g_height = h;
    memset(map, g_fill, (size_t)w * h * 4);
    kl_surface_attach_commit(g_surface, g_buffer, (int32_t)w, (int32_t)h);
    wl_callback* cb = wl_display_sync(g_display);
    wl_callback_add_listener(cb, &g_mapped_listener, nullptr);
}

inline void on_closed() { exit(0); }

// Connects to $WAYLAND_DISPLAY; null, with a message, when there is none.
inline wl_display* connect() {
    g_display = wl_display_connect(nullptr);
    if (!g_display) fprintf(stderr, "%s: no display\n", g_name);
    return g_display;
}

// Receives the globals through the handlers already set; false, with a
// message, when one that every probe needs is missing.
inline bool receive_globals(wl_display* display) {
    g_registry = kl_get_registry(display);
    kl_registry_add_listener(g_registry);
    wl_display_roundtrip(display);
    wl_display_roundtrip(display);
    if (g_compositor && g_shm && g_layer_shell && g_seat) return true;
    fprintf(stderr, "%s: missing globals\n", g_name);
    return false;
}

// A layer surface anchored to every edge of the named output; the caller
// sets anything more and commits.
inline void make_surface(const char* output, uint32_t layer, const char* name_space) {
    g_surface = kl_create_surface(g_compositor);
    g_layer_surface = kl_get_layer_surface_on(g_layer_shell, g_surface, kl_output_by_name(output), layer, name_space);
    kl_ls_set_anchor(g_layer_surface, KL_ANCHOR_TOP | KL_ANCHOR_BOTTOM | KL_ANCHOR_LEFT | KL_ANCHOR_RIGHT);
    kl_ls_set_size(g_layer_surface, 0, 0);
}

// How often the kernel has taken the CPU away from this thread.
inline long preemptions() {
    rusage ru;
    return getrusage(RUSAGE_THREAD, &ru) == 0 ? ru.ru_nivcsw : -1;
}
// preemptions () as each pump step began: a hook that finds the count
// unchanged knows that its step ran without a pause since its wait ended.
inline long g_preemptions_at_step = -1;

// Pumps events until the deadline, then disconnects: the probe's exit code,
// 1 when the connection broke.
inline int run_until(wl_display* display, int64_t end) {
    while (kl_now_ms() < end) {
        g_preemptions_at_step = preemptions();
        if (kl_pump(display, (int)(end - kl_now_ms())) < 0) return 1;
    }
    wl_display_disconnect(display);
    return 0;
}

}  // namespace probe
