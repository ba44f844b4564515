// A virtual pointer of the test's own, for drags on headless sway: sway's
// "seat - cursor" commands place the cursor, but while a button is held
// they move it without telling the client, so a drag needs a device whose
// relative motion and buttons take the compositor's normal input path.
#pragma once

#include <linux/input-event-codes.h>
#include <wayland-client.h>

#include <cstring>
#include <string>

#include "tests/rig/rig.h"
#include "wlr-virtual-pointer-unstable-v1-client.h"

namespace desktop_rig {

struct Drag_Pointer {
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    zwlr_virtual_pointer_manager_v1* manager = nullptr;
    zwlr_virtual_pointer_v1* pointer = nullptr;
    uint32_t time = 1;

    static void global(void* data, wl_registry* reg, uint32_t name, const char* iface, uint32_t) {
        auto* d = static_cast<Drag_Pointer*>(data);
        if (strcmp(iface, zwlr_virtual_pointer_manager_v1_interface.name) == 0 && !d->manager)
            d->manager = static_cast<zwlr_virtual_pointer_manager_v1*>(
                wl_registry_bind(reg, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
    }
    static void global_remove(void*, wl_registry*, uint32_t) {}

    // Connects and makes the device.
    bool start(const rig::Sway& s) {
        display = wl_display_connect((s.runtime_dir + "/" + s.wayland_display).c_str());
        if (!display) return false;
        static const wl_registry_listener listener = {global, global_remove};
        registry = wl_display_get_registry(display);
        wl_registry_add_listener(registry, &listener, this);
        wl_display_roundtrip(display);
        if (!manager) return false;
        pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager, nullptr);
        return wl_display_roundtrip(display) >= 0;
    }
    void move(double dx, double dy) {
        zwlr_virtual_pointer_v1_motion(pointer, time++, wl_fixed_from_double(dx), wl_fixed_from_double(dy));
        zwlr_virtual_pointer_v1_frame(pointer);
        wl_display_roundtrip(display);
    }
    void button(bool pressed) {
        zwlr_virtual_pointer_v1_button(pointer, time++, BTN_LEFT,
                                       pressed ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
        zwlr_virtual_pointer_v1_frame(pointer);
        wl_display_roundtrip(display);
    }
    ~Drag_Pointer() {
        if (pointer) zwlr_virtual_pointer_v1_destroy(pointer);
        if (manager) zwlr_virtual_pointer_manager_v1_destroy(manager);
        if (registry) wl_registry_destroy(registry);
        if (display) wl_display_disconnect(display);
    }
};

}  // namespace desktop_rig
