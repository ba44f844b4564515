// The renderer's choice rules as plain functions over plain descriptions:
// which GPU and queue family, which device extensions, and the swapchain's
// format, extent, image count, present mode and composite alpha. The
// renderer fills the descriptions from Vulkan queries; tests fill them by
// hand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vulkan/vulkan.h>

#include "base/span.h"
#include "vitral/limits.h"

namespace vitral {

// ---- [gpu] ------------------------------------------------------------------

struct Gpu_Queue_Family {
    VkQueueFlags flags = 0;   // the family's queue flags
    bool can_present = false; // surface support on the target's surface
};

struct Gpu_Desc {
    const char* name = "";                      // device name
    VkPhysicalDeviceType type = VK_PHYSICAL_DEVICE_TYPE_OTHER;
    uint32_t api_version = 0;                   // as the device reports it
    bool dynamic_rendering = false;             // the feature is offered
    base::Span<const Gpu_Queue_Family> families;
};

struct Gpu_Choice {
    int32_t device = -1;  // index into the descriptions, -1: none qualified
    uint32_t family = 0;  // its graphics + present family
};

// The first family with GRAPHICS that can present, or -1.
int32_t gpu_find_family(base::Span<const Gpu_Queue_Family> families);
// 1001 for a discrete GPU, else 1.
int gpu_score(VkPhysicalDeviceType type);
// Whether the device can run the renderer at all: Vulkan 1.3 with dynamic
// rendering (the frame is recorded with vkCmdBeginRendering).
bool gpu_usable(const Gpu_Desc& gpu);
// Walks the devices in order; a device becomes the choice when its score is
// strictly above the best so far. Each device that became the choice is
// appended to `announced` (the renderer prints a "gpu" line for each), up
// to its length; *n_announced gets the count.
Gpu_Choice gpu_pick(base::Span<const Gpu_Desc> gpus, base::Span<uint32_t> announced,
                    size_t* n_announced);

// ---- [device extensions] ----------------------------------------------------

struct Device_Ext_Choice {
    const char* names[DEVICE_EXTS_MAX] = {};  // to enable, in order
    uint32_t count = 0;
    bool dmabuf_ok = false;       // the three dma-buf extensions are enabled
    bool dmabuf_foreign = false;  // VK_EXT_queue_family_foreign as well
    bool incremental_present = false;  // VK_KHR_incremental_present is enabled
};

// "VK_KHR_swapchain" (when with_swapchain), then the three dma-buf
// extensions only when all three are offered, then the foreign-queue
// extension only in addition to them; last, with the swapchain,
// "VK_KHR_incremental_present" when offered (frames tell the compositor
// what changed).
Device_Ext_Choice choose_device_exts(base::Span<const VkExtensionProperties> offered,
                                     bool with_swapchain);
bool ext_offered(base::Span<const VkExtensionProperties> offered, const char* name);

// ---- [swapchain] ------------------------------------------------------------

// The first (B8G8R8A8_SRGB, SRGB_NONLINEAR) pair, else the first pair;
// false when the surface reports no format.
[[nodiscard]] bool choose_surface_format(base::Span<const VkSurfaceFormatKHR> formats, VkSurfaceFormatKHR* out);
// The current extent, unless the surface leaves it to the client (width
// 0xFFFFFFFF): then size_px clamped per axis to [min, max] image extent.
VkExtent2D choose_extent(const VkSurfaceCapabilitiesKHR& caps, const uint32_t size_px[2]);
// min + 1, capped at max when max is not 0.
uint32_t choose_image_count(const VkSurfaceCapabilitiesKHR& caps);
// IMMEDIATE when uncapped and offered; else MAILBOX when lazy and offered;
// else FIFO.
VkPresentModeKHR choose_present_mode(base::Span<const VkPresentModeKHR> modes, bool uncap,
                                     bool lazy);
// VITRAL_BENCH_UNCAP is set and not empty.
bool bench_uncap_from_env(const char* value);
// The first of POST_MULTIPLIED, INHERIT, PRE_MULTIPLIED supported, else OPAQUE.
VkCompositeAlphaFlagBitsKHR choose_composite_alpha(VkCompositeAlphaFlagsKHR supported);

// ---- [buffers] --------------------------------------------------------------

// The smallest power of two >= need (1 for 0); 0 when none fits in 64 bits.
uint64_t grow_pow2(uint64_t need);

}  // namespace vitral
