// The toolkit's process-wide Vulkan context.
#pragma once

#include <vulkan/vulkan.h>

#include "vitral/platform.h"

namespace vitral {

struct Renderer {
    VkInstance instance = VK_NULL_HANDLE;  // created by vk_create_instance
    VkDevice device = VK_NULL_HANDLE;      // null until the device exists
};

// Creates everything for the first window; false after any failure, whose
// line has been printed. Nothing is released on failure.
bool renderer_init(Renderer* r, Window* w);
// Releases everything, in order; accepts a half-done init.
void renderer_destroy(Renderer* r);

}  // namespace vitral
