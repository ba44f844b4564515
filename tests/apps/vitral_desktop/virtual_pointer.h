// A virtual pointer of the test's own on headless sway: sway's "seat -
// cursor" commands place the cursor, but while a button is held they move it
// without telling the client, so clicks and drags need a device whose
// relative motion (in fractions of a pixel) and buttons take the
// compositor's normal input path. On headless sway it is the seat's only
// pointer, so unplugging it and plugging a new one unplugs and replugs the
// pointer.
#pragma once

#include <linux/input-event-codes.h>
#include <wayland-client.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "tests/rig/rig.h"
#include "wlr-virtual-pointer-unstable-v1-client.h"

namespace desktop_rig {

struct Virtual_Pointer {
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    zwlr_virtual_pointer_manager_v1* manager = nullptr;
    zwlr_virtual_pointer_v1* pointer = nullptr;  // null while unplugged
    uint32_t time = 1;

    static void global(void* data, wl_registry* reg, uint32_t name, const char* iface, uint32_t) {
        auto* d = static_cast<Virtual_Pointer*>(data);
        if (strcmp(iface, zwlr_virtual_pointer_manager_v1_interface.name) == 0 && !d->manager)
            d->manager = static_cast<zwlr_virtual_pointer_manager_v1*>(
                wl_registry_bind(reg, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
    }
    static void global_remove(void*, wl_registry*, uint32_t) {}

    // A connection of its own, with the virtual pointer manager bound.
    bool connect(const rig::Sway& s) {
        display = wl_display_connect((s.runtime_dir + "/" + s.wayland_display).c_str());
        if (!display) return false;
        static const wl_registry_listener listener = {global, global_remove};
        registry = wl_display_get_registry(display);
        wl_registry_add_listener(registry, &listener, this);
        wl_display_roundtrip(display);
        return manager != nullptr;
    }
    // A new pointer device on the seat; sway lists it before this returns.
    bool plug(const rig::Sway& s) {
        pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager, nullptr);
        if (wl_display_roundtrip(display) < 0) return false;
        int64_t end = rig::now_ms() + 5000;
        while (rig::now_ms() < end) {
            std::string reply;
            if (rig::swaymsg(s, {"-t", "get_inputs"}, &reply) == 0 && reply.find("pointer") != std::string::npos)
                return true;
            rig::sleep_ms(10);
        }
        return false;
    }
    bool start(const rig::Sway& s) { return connect(s) && plug(s); }
    void unplug() {
        zwlr_virtual_pointer_v1_destroy(pointer);
        pointer = nullptr;
        wl_display_roundtrip(display);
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
    ~Virtual_Pointer() {
        if (pointer) zwlr_virtual_pointer_v1_destroy(pointer);
        if (manager) zwlr_virtual_pointer_manager_v1_destroy(manager);
        if (registry) wl_registry_destroy(registry);
        if (display) wl_display_disconnect(display);
    }
};

}  // namespace desktop_rig
