// The SDL adapter of standalone mode: the few SDL calls the renderer makes
// for a window it does not get from a host. Built on SDL2; each call maps
// one to one onto its SDL3 counterpart, so SDL3 can replace this file
// alone. `window` is the SDL window (Window.handle).
#pragma once

#include <vulkan/vulkan.h>

#include "base/span.h"

namespace vitral {

// The loader entry point SDL loaded; null when SDL has not loaded Vulkan
// (no window with the Vulkan flag exists).
PFN_vkGetInstanceProcAddr sdl_get_proc_addr();
// The instance extensions the window's surface needs, in SDL's order, in
// per-frame scratch memory.
[[nodiscard]] bool sdl_instance_extensions(void* window, base::Span<const char* const>* out);
[[nodiscard]] bool sdl_create_surface(void* window, VkInstance instance, VkSurfaceKHR* out);
void sdl_destroy_surface(VkInstance instance, VkSurfaceKHR surface);
void sdl_destroy_window(void* window);
const char* sdl_error();

}  // namespace vitral
