// drop_probe: a client of the platform library alone (no wl bridge, no
// desktop) that receives drops the way the desktop does: a bottom-layer
// surface over one output, the seat bound at version 1, the data-device
// manager at min(v, 3) (or the version given), and drag-and-drop receiving
// started with kl_dnd_init. It prints one flushed line per event on stdout:
//
//   ready W H                 the surface is mapped at that size
//   drop MOVE X Y LEN         a drop hook call (%.2f for X and Y)
//   motion X Y                pointer motion (%.2f each), to show that the
//                             event loop still runs
//
// With --dir DIR the text of the n-th drop (from 1) is written whole to
// DIR/drop-n. Usage:
//   drop_probe [--output NAME] [--ddm-version N] [--dir DIR] [--run-ms N]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "wl/shim.h"
#include "wlr-layer-shell-unstable-v1-client.h"

namespace {

wl_registry* g_registry;
wl_compositor* g_compositor;
wl_shm* g_shm;
wl_seat* g_seat;
wl_data_device_manager* g_ddm;
zwlr_layer_shell_v1* g_layer_shell;
wl_surface* g_surface;
zwlr_layer_surface_v1* g_layer_surface;
wl_buffer* g_buffer;
uint32_t g_ddm_max = 3;      // highest data-device manager version to bind
std::string g_dir;           // where drop texts go; empty: nowhere
int g_drops;                 // drops seen

void on_global(uint32_t name, const char* interface, uint32_t version) {
    auto min = [](uint32_t a, uint32_t b) { return a < b ? a : b; };
    if (strcmp(interface, "wl_compositor") == 0)
        g_compositor = (wl_compositor*)kl_registry_bind(g_registry, name, KL_BIND_COMPOSITOR, min(version, 4));
    else if (strcmp(interface, "wl_shm") == 0)
        g_shm = (wl_shm*)kl_registry_bind(g_registry, name, KL_BIND_SHM, 1);
    else if (strcmp(interface, "zwlr_layer_shell_v1") == 0)
        g_layer_shell = (zwlr_layer_shell_v1*)kl_registry_bind(g_registry, name, KL_BIND_LAYER_SHELL, 1);
    else if (strcmp(interface, "wl_seat") == 0) {
        g_seat = (wl_seat*)kl_registry_bind(g_registry, name, KL_BIND_SEAT, 1);
        kl_seat_init(g_seat);
    } else if (strcmp(interface, "wl_output") == 0)
        kl_registry_bind(g_registry, name, KL_BIND_OUTPUT, min(version, 4));
    else if (strcmp(interface, "wl_data_device_manager") == 0)
        g_ddm = (wl_data_device_manager*)kl_registry_bind(g_registry, name, KL_BIND_DATA_DEVICE_MANAGER,
                                                         min(version, g_ddm_max));
}

void on_configure(uint32_t serial, uint32_t w, uint32_t h) {
    kl_ls_ack(g_layer_surface, serial);
    if (g_buffer || w == 0 || h == 0) return;
    void* map = nullptr;
    g_buffer = kl_create_buffer(g_shm, (int32_t)w, (int32_t)h, &map);
    if (!g_buffer) {
        fprintf(stderr, "drop_probe: no buffer\n");
        exit(1);
    }
    memset(map, 0x30, (size_t)w * h * 4);
    kl_surface_attach_commit(g_surface, g_buffer, (int32_t)w, (int32_t)h);
    printf("ready %u %u\n", w, h);
    fflush(stdout);
}

void on_closed() { exit(0); }

void on_motion(double x, double y) {
    printf("motion %.2f %.2f\n", x, y);
    fflush(stdout);
}

void on_drop(const char* text, int is_move, double x, double y) {
    size_t len = strlen(text);
    g_drops++;
    if (!g_dir.empty()) {
        std::string path = g_dir + "/drop-" + std::to_string(g_drops);
        FILE* f = fopen(path.c_str(), "wb");
        if (f) {
            fwrite(text, 1, len, f);
            fclose(f);
        }
    }
    printf("drop %d %.2f %.2f %zu\n", is_move, x, y, len);
    fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const char* output = "HEADLESS-1";
    int run_ms = 60000;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--output") output = argv[i + 1];
        else if (a == "--ddm-version") g_ddm_max = (uint32_t)atoi(argv[i + 1]);
        else if (a == "--dir") g_dir = argv[i + 1];
        else if (a == "--run-ms") run_ms = atoi(argv[i + 1]);
    }
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        fprintf(stderr, "drop_probe: no display\n");
        return 1;
    }
    kl_set_handlers(on_global, on_configure, on_closed);
    kl_set_pointer_handlers(on_motion, nullptr, nullptr);
    kl_set_drop(on_drop);
    g_registry = kl_get_registry(display);
    kl_registry_add_listener(g_registry);
    wl_display_roundtrip(display);
    wl_display_roundtrip(display);
    if (!g_compositor || !g_shm || !g_layer_shell || !g_seat || !g_ddm) {
        fprintf(stderr, "drop_probe: missing globals\n");
        return 1;
    }
    kl_dnd_init(g_ddm, g_seat, display);
    g_surface = kl_create_surface(g_compositor);
    g_layer_surface = kl_get_layer_surface_on(g_layer_shell, g_surface, kl_output_by_name(output),
                                              KL_LAYER_BOTTOM, "drop-probe");
    kl_ls_set_anchor(g_layer_surface, KL_ANCHOR_TOP | KL_ANCHOR_BOTTOM | KL_ANCHOR_LEFT | KL_ANCHOR_RIGHT);
    kl_ls_set_size(g_layer_surface, 0, 0);
    kl_surface_commit(g_surface);
    int64_t end = kl_now_ms() + run_ms;
    while (kl_now_ms() < end) {
        if (kl_pump(display, (int)(end - kl_now_ms())) < 0) return 1;
    }
    wl_display_disconnect(display);
    return 0;
}
