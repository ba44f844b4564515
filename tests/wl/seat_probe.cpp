// seat_probe: a client of the platform library alone (no wl bridge) that
// shows a plain overlay surface over HEADLESS-1 which takes keyboard focus,
// and prints every seat hook call, one flushed line each on stdout:
//
//   ready W H                       the surface is mapped at that size
//   motion X Y                      (%.4f each)
//   button CODE PRESSED
//   axis DX DY                      (%.4f each)
//   leave
//   key MS SYM HEX PRESSED          MS: monotonic ms since the probe started;
//                                   SYM: keysym in hex; HEX: the text's bytes
//                                   in hex, "-" for none
//   mods MASK
//   kb_leave
//
// It runs until killed or for the number of milliseconds given as its
// argument (default 30000).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "wl/shim.h"
#include "wlr-layer-shell-unstable-v1-client.h"

namespace {

wl_registry* g_registry;
wl_compositor* g_compositor;
wl_shm* g_shm;
wl_seat* g_seat;
zwlr_layer_shell_v1* g_layer_shell;
wl_surface* g_surface;
zwlr_layer_surface_v1* g_layer_surface;
wl_buffer* g_buffer;
int64_t g_t0;

void on_global(uint32_t name, const char* interface, uint32_t version) {
    if (strcmp(interface, "wl_compositor") == 0)
        g_compositor = (wl_compositor*)kl_registry_bind(g_registry, name, KL_BIND_COMPOSITOR,
                                                        version < 4 ? version : 4);
    else if (strcmp(interface, "wl_shm") == 0)
        g_shm = (wl_shm*)kl_registry_bind(g_registry, name, KL_BIND_SHM, 1);
    else if (strcmp(interface, "zwlr_layer_shell_v1") == 0)
        g_layer_shell = (zwlr_layer_shell_v1*)kl_registry_bind(g_registry, name, KL_BIND_LAYER_SHELL, 1);
    else if (strcmp(interface, "wl_seat") == 0) {
        g_seat = (wl_seat*)kl_registry_bind(g_registry, name, KL_BIND_SEAT, 1);
        kl_seat_init(g_seat);
    } else if (strcmp(interface, "wl_output") == 0)
        kl_registry_bind(g_registry, name, KL_BIND_OUTPUT, version < 4 ? version : 4);
}

void on_configure(uint32_t serial, uint32_t w, uint32_t h) {
    kl_ls_ack(g_layer_surface, serial);
    if (g_buffer || w == 0 || h == 0) return;
    void* map = nullptr;
    g_buffer = kl_create_buffer(g_shm, (int32_t)w, (int32_t)h, &map);
    if (!g_buffer) {
        fprintf(stderr, "seat_probe: no buffer\n");
        exit(1);
    }
    memset(map, 0x40, (size_t)w * h * 4);
    kl_surface_attach_commit(g_surface, g_buffer, (int32_t)w, (int32_t)h);
    printf("ready %u %u\n", w, h);
    fflush(stdout);
}

void on_closed() { exit(0); }

void on_motion(double x, double y) {
    printf("motion %.4f %.4f\n", x, y);
    fflush(stdout);
}

void on_button(uint32_t code, int pressed) {
    printf("button %u %d\n", code, pressed);
    fflush(stdout);
}

void on_axis(double dx, double dy) {
    printf("axis %.4f %.4f\n", dx, dy);
    fflush(stdout);
}

void on_leave() {
    printf("leave\n");
    fflush(stdout);
}

void on_key(uint32_t sym, const char* text, int pressed) {
    printf("key %lld %x ", (long long)(kl_now_ms() - g_t0), sym);
    if (!text[0]) printf("-");
    for (const char* p = text; *p; p++) printf("%02x", (unsigned char)*p);
    printf(" %d\n", pressed);
    fflush(stdout);
}

void on_mods(uint32_t mask) {
    printf("mods %u\n", mask);
    fflush(stdout);
}

void on_kb_leave() {
    printf("kb_leave\n");
    fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    int run_ms = argc > 1 ? atoi(argv[1]) : 30000;
    g_t0 = kl_now_ms();
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        fprintf(stderr, "seat_probe: no display\n");
        return 1;
    }
    kl_set_handlers(on_global, on_configure, on_closed);
    kl_set_pointer_handlers(on_motion, on_button, on_axis);
    kl_set_pointer_leave(on_leave);
    kl_set_keyboard_handlers(on_key, on_mods);
    kl_set_kb_leave(on_kb_leave);
    g_registry = kl_get_registry(display);
    kl_registry_add_listener(g_registry);
    wl_display_roundtrip(display);
    wl_display_roundtrip(display);
    if (!g_compositor || !g_shm || !g_layer_shell || !g_seat) {
        fprintf(stderr, "seat_probe: missing globals\n");
        return 1;
    }
    kl_cursor_init(g_compositor, g_shm);
    g_surface = kl_create_surface(g_compositor);
    g_layer_surface = kl_get_layer_surface_on(g_layer_shell, g_surface, kl_output_by_name("HEADLESS-1"),
                                              KL_LAYER_OVERLAY, "seat-probe");
    kl_ls_set_anchor(g_layer_surface, KL_ANCHOR_TOP | KL_ANCHOR_BOTTOM | KL_ANCHOR_LEFT | KL_ANCHOR_RIGHT);
    kl_ls_set_size(g_layer_surface, 0, 0);
    kl_ls_set_keyboard(g_layer_surface, KL_KEYBOARD_EXCLUSIVE);
    kl_surface_commit(g_surface);
    int64_t end = g_t0 + run_ms;
    while (kl_now_ms() < end) {
        if (kl_pump(display, (int)(end - kl_now_ms())) < 0) return 1;
    }
    wl_display_disconnect(display);
    return 0;
}
