/*
 * Makes the choices needed to set up a Vulkan device and swapchain, working only on values passed
 * in: nothing here calls Vulkan or keeps state between calls. Device selection filters by version
 * and feature, then by queue family, and ranks what is left by type. The remaining functions each
 * settle one setting from what the driver or surface offers, with a fallback when the preferred
 * value is absent. grow_pow2 supplies the capacities for the frame code's buffers.
 */
#include "vitral/gpu_choice.h"

#include <cstring>

namespace vitral {

// One family must do both jobs, because the frame code submits and presents on the same queue. The
// lowest matching index wins; -1 means none.
int32_t gpu_find_family(base::Span<const Gpu_Queue_Family> families) {
    for (size_t i = 0; i < families.size(); i++) {
        const Gpu_Queue_Family& f = families[i];
        if ((f.flags & VK_QUEUE_GRAPHICS_BIT) && f.can_present) return (int32_t)i;
    }
    return -1;
}

int gpu_score(VkPhysicalDeviceType type) {
    return type == VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU ? 1001 : 1;
}

// Both conditions are needed: a 1.2 device is refused even if it reports dynamic rendering, and so
// is a 1.3 device that does not.
bool gpu_usable(const Gpu_Desc& gpu) {
    uint32_t v = gpu.api_version;
    bool v13 = VK_API_VERSION_MAJOR(v) > 1 ||
               (VK_API_VERSION_MAJOR(v) == 1 && VK_API_VERSION_MINOR(v) >= 3);
    return v13 && gpu.dynamic_rendering;
}

Gpu_Choice gpu_pick(base::Span<const Gpu_Desc> gpus, base::Span<uint32_t> announced,
                    size_t* n_announced) {
    Gpu_Choice choice;
    int best = -1;
    size_t n = 0;
    for (size_t i = 0; i < gpus.size(); i++) {
        const Gpu_Desc& g = gpus[i];
        if (!gpu_usable(g)) continue;
        int32_t family = gpu_find_family(g.families);
        if (family < 0) continue;
        int score = gpu_score(g.type);
        // Strictly better only, so the first of equals stays chosen. Integrated, discrete,
        // discrete scores 1, 1001, 1001: devices 0 and 1 are announced and 1 is chosen.
        if (score <= best) continue;
        best = score;
        choice.device = (int32_t)i;
        choice.family = (uint32_t)family;
        // A full or empty announced span drops the entry but does not affect the choice; n keeps
        // counting and is capped when reported.
        if (n < announced.size()) announced[n] = (uint32_t)i;
        n++;
    }
    if (n_announced) *n_announced = n < announced.size() ? n : announced.size();
    return choice;
}

bool ext_offered(base::Span<const VkExtensionProperties> offered, const char* name) {
    for (const VkExtensionProperties& e : offered)
        if (strncmp(e.extensionName, name, VK_MAX_EXTENSION_NAME_SIZE) == 0) return true;
    return false;
}

Device_Ext_Choice choose_device_exts(base::Span<const VkExtensionProperties> offered,
                                     bool with_swapchain) {
    Device_Ext_Choice c;
    if (with_swapchain) c.names[c.count++] = VK_KHR_SWAPCHAIN_EXTENSION_NAME;
    static const char* const DMABUF[3] = {
        "VK_KHR_external_memory_fd",
        "VK_EXT_external_memory_dma_buf",
        "VK_EXT_image_drm_format_modifier",
    };
    // The three go in together or not at all, and the foreign-queue extension is considered only
    // once they are in. With everything offered, names receives six entries.
    bool all = true;
    for (const char* name : DMABUF) all = all && ext_offered(offered, name);
    if (all) {
        for (const char* name : DMABUF) c.names[c.count++] = name;
        c.dmabuf_ok = true;
        if (ext_offered(offered, "VK_EXT_queue_family_foreign")) {
            c.names[c.count++] = "VK_EXT_queue_family_foreign";
            c.dmabuf_foreign = true;
        }
    }
    if (with_swapchain && ext_offered(offered, VK_KHR_INCREMENTAL_PRESENT_EXTENSION_NAME)) {
        c.names[c.count++] = VK_KHR_INCREMENTAL_PRESENT_EXTENSION_NAME;
        c.incremental_present = true;
    }
    return c;
}

bool choose_surface_format(base::Span<const VkSurfaceFormatKHR> formats, VkSurfaceFormatKHR* out) {
    if (formats.empty()) return false;
    for (const VkSurfaceFormatKHR& f : formats) {
        if (f.format == VK_FORMAT_B8G8R8A8_SRGB && f.colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR) {
            *out = f;
            return true;
        }
    }
    *out = formats[0];
    return true;
}

// Clamp without assuming lo <= hi: a surface reporting a minimum above its
// maximum gets the minimum.
static uint32_t clamp_u32(uint32_t v, uint32_t lo, uint32_t hi) {
    if (v > hi) v = hi;
    if (v < lo) v = lo;
    return v;
}

VkExtent2D choose_extent(const VkSurfaceCapabilitiesKHR& caps, const uint32_t size_px[2]) {
    // This width is Vulkan's marker for a surface whose size follows the swapchain; any other
    // extent has to be used as given.
    if (caps.currentExtent.width != 0xFFFFFFFFu) return caps.currentExtent;
    VkExtent2D e;
    e.width = clamp_u32(size_px[0], caps.minImageExtent.width, caps.maxImageExtent.width);
    e.height = clamp_u32(size_px[1], caps.minImageExtent.height, caps.maxImageExtent.height);
    return e;
}

uint32_t choose_image_count(const VkSurfaceCapabilitiesKHR& caps) {
    // One above the minimum, unless capped; a maximum of 0 means no limit. Minimum 2 gives 3 with
    // maximum 0, but 2 with maximum 2.
    uint32_t n = caps.minImageCount + 1;
    if (caps.maxImageCount != 0 && n > caps.maxImageCount) n = caps.maxImageCount;
    return n;
}

static bool mode_offered(base::Span<const VkPresentModeKHR> modes, VkPresentModeKHR m) {
    for (VkPresentModeKHR x : modes)
        if (x == m) return true;
    return false;
}

VkPresentModeKHR choose_present_mode(base::Span<const VkPresentModeKHR> modes, bool uncap,
                                     bool lazy) {
    if (uncap && mode_offered(modes, VK_PRESENT_MODE_IMMEDIATE_KHR))
        return VK_PRESENT_MODE_IMMEDIATE_KHR;
    if (lazy && mode_offered(modes, VK_PRESENT_MODE_MAILBOX_KHR)) return VK_PRESENT_MODE_MAILBOX_KHR;
    // FIFO needs no lookup, since Vulkan requires every presentable surface to support it.
    return VK_PRESENT_MODE_FIFO_KHR;
}

// Any non-empty value turns it on, even "0".
bool bench_uncap_from_env(const char* value) { return value && value[0]; }

VkCompositeAlphaFlagBitsKHR choose_composite_alpha(VkCompositeAlphaFlagsKHR supported) {
    static const VkCompositeAlphaFlagBitsKHR ORDER[3] = {
        VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR,
        VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR,
        VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR,
    };
    for (VkCompositeAlphaFlagBitsKHR a : ORDER)
        if (supported & a) return a;
    return VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
}

uint64_t grow_pow2(uint64_t need) {
    uint64_t cap = 1;
    while (cap < need) {
        // Doubling past 2^63 would wrap to 0 and loop forever. The 0 returned instead is what
        // ensure_buffer treats as failure. Otherwise 5 gives 8, 8 stays 8 and 0 gives 1.
        if (cap > UINT64_MAX / 2) return 0;
        cap *= 2;
    }
    return cap;
}

}  // namespace vitral
