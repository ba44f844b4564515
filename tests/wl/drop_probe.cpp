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

#include "tests/wl/probe.h"

namespace {

wl_data_device_manager* g_ddm;
uint32_t g_ddm_max = 3;      // highest data-device manager version to bind
std::string g_dir;           // where drop texts go; empty: nowhere
int g_drops;                 // drops seen

void on_global(uint32_t name, const char* interface, uint32_t version) {
    if (probe::bind_global(name, interface, version)) return;
    if (strcmp(interface, "wl_data_device_manager") == 0)
        g_ddm = (wl_data_device_manager*)kl_registry_bind(probe::g_registry, name, KL_BIND_DATA_DEVICE_MANAGER,
                                                         probe::min_version(version, g_ddm_max));
}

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
    probe::g_name = "drop_probe";
    probe::g_fill = 0x30;
    wl_display* display = probe::connect();
    if (!display) return 1;
    kl_set_handlers(on_global, probe::on_configure, probe::on_closed);
    kl_set_pointer_handlers(on_motion, nullptr, nullptr);
    kl_set_drop(on_drop);
    if (!probe::receive_globals(display)) return 1;
    if (!g_ddm) {
        fprintf(stderr, "drop_probe: missing globals\n");
        return 1;
    }
    kl_dnd_init(g_ddm, probe::g_seat, display);
    probe::make_surface(output, KL_LAYER_BOTTOM, "drop-probe");
    kl_surface_commit(probe::g_surface);
    return probe::run_until(display, kl_now_ms() + run_ms);
}
