// The host's window record. The toolkit reads it and keeps a pointer to it
// in each window target. In embedded mode the host supplies the instance
// extensions, the loader entry point and the surface; in standalone mode an
// SDL window does.
#pragma once

#include <cstdint>
#include <vulkan/vulkan.h>

#include "base/span.h"
#include "vitral/input.h"

namespace vitral {

using Create_Surface_Fn = bool (*)(VkInstance instance, void* user, VkSurfaceKHR* out);

struct Window {
    void* handle = nullptr;            // SDL window, standalone mode only
    uint32_t size_px[2] = {0, 0};      // size in device pixels
    uint32_t size_logical[2] = {0, 0}; // size in logical pixels
    float scale = 1.0f;                // device pixels per logical pixel
    bool transparent = false;          // the host wants a see-through window
    bool should_close = false;         // event flags kept by the host ...
    bool close_requested = false;
    bool resized = false;
    bool system_theme_changed = false;
    bool had_events = false;
    bool focus_lost = false;           // ... up to here
    Input input;                       // per-window input record
    bool embedded = false;             // the host owns the surface
    base::Span<const char* const> emb_instance_exts;  // extensions its surface needs
    PFN_vkGetInstanceProcAddr emb_get_proc_addr = nullptr;  // loader entry point
    Create_Surface_Fn emb_create_surface = nullptr;  // makes the Vulkan surface
    void* emb_user = nullptr;          // handed back to emb_create_surface
};

// The per-frame part of the window record: flags and the input edges.
void window_reset_frame(Window& w);

}  // namespace vitral
