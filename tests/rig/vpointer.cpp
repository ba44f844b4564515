// kelta-vpointer: creates one virtual pointer on the compositor's default
// seat and keeps it alive until it is killed or the compositor goes away.
// The device gives the seat its pointer capability, so that the compositor's
// own cursor commands reach clients as real pointer events; this program
// never sends any motion itself.
//
// Prints "kelta-vpointer: ready" on stdout once the device exists.
#include <wayland-client.h>

#include <cstdio>
#include <cstring>

#include "wlr-virtual-pointer-unstable-v1-client.h"

namespace {

zwlr_virtual_pointer_manager_v1* g_manager = nullptr;

void reg_global(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    if (strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0 && !g_manager)
        g_manager = static_cast<zwlr_virtual_pointer_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
}

void reg_global_remove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener reg_listener = {reg_global, reg_global_remove};

}  // namespace

int main() {
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        fprintf(stderr, "kelta-vpointer: cannot connect to the display\n");
        return 1;
    }
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &reg_listener, nullptr);
    wl_display_roundtrip(display);
    if (!g_manager) {
        fprintf(stderr, "kelta-vpointer: the compositor offers no zwlr_virtual_pointer_manager_v1\n");
        return 1;
    }
    zwlr_virtual_pointer_v1* pointer =
        zwlr_virtual_pointer_manager_v1_create_virtual_pointer(g_manager, nullptr);
    if (!pointer || wl_display_roundtrip(display) < 0) {
        fprintf(stderr, "kelta-vpointer: creating the virtual pointer failed\n");
        return 1;
    }
    printf("kelta-vpointer: ready\n");
    fflush(stdout);
    while (wl_display_dispatch(display) != -1) {
    }
    return 0;
}
