/*
 * Fetches Vulkan function pointers in three stages and turns Vulkan values into text for log
 * lines. The stages must run as global, instance, device: the instance stage looks names up
 * through the g_vk.vkGetInstanceProcAddr that the global stage sets, and the device stage through
 * the g_vk.vkGetDeviceProcAddr that the instance stage fetches. The loader's pointer goes into
 * g_vk_real, while g_vk gets the override if there is one. The text helpers return literals, a
 * static buffer or the caller's buffer.
 */
#include "vitral/vk.h"

#include <cstdio>
#include <cstring>

#include "base/diag.h"

namespace vitral {

Vk_Table g_vk;
Vk_Table g_vk_real;
// Read only while loading: an entry set here later reaches g_vk at the next load of its stage.
// vk_unload leaves it alone, so replacements survive a reload.
Vk_Table g_vk_overrides;

// Stores the entry point in both tables; a missing one is fatal when
// required and stays null otherwise.
template <typename F>
static bool vk_take(F* real, F* used, F override_fn, void (*got)(), const char* name,
                    bool required, bool* ok) {
    *real = reinterpret_cast<F>(got);
    *used = override_fn ? override_fn : *real;
    // Tests the loader's pointer, not the one in use, so an override does not make up for a
    // required function the loader lacks: g_vk holds the override, yet the load reports failure.
    if (!*real && required) {
        base::vitral_log("missing Vulkan entry point %s", name);
        *ok = false;
    }
    // The running result of the whole stage, not of this entry. VITRAL_VK_TAKE ignores it, so a
    // load goes on after a failure and logs every absent required name.
    return *ok;
}

// Takes every entry point of one part of the table (an X-macro list)
// through the local `lookup`, required when the local `required` is.
#define VITRAL_VK_TAKE(name)                                                          \
    vk_take(&g_vk_real.name, &g_vk.name, g_vk_overrides.name, lookup(#name), #name,   \
            required, &ok);

// Starts by clearing both tables, so the instance and device stages must run again after it, even
// when it fails. A null get_proc_addr leaves both tables empty.
bool vk_load_global(PFN_vkGetInstanceProcAddr get_proc_addr) {
    vk_unload();
    if (!get_proc_addr) {
        base::vitral_log("missing Vulkan entry point vkGetInstanceProcAddr");
        return false;
    }
    g_vk_real.vkGetInstanceProcAddr = get_proc_addr;
    // Chosen by hand because this entry is not in the X-macro lists. It must be set before the
    // lookups below, which call it through g_vk, so an override sees those lookups too.
    g_vk.vkGetInstanceProcAddr = g_vk_overrides.vkGetInstanceProcAddr
                                     ? g_vk_overrides.vkGetInstanceProcAddr
                                     : get_proc_addr;
    bool ok = true;
    auto lookup = [](const char* name) { return g_vk.vkGetInstanceProcAddr(VK_NULL_HANDLE, name); };
    bool required = true;
    VITRAL_VK_GLOBAL(VITRAL_VK_TAKE)
    return ok;
}

// Needs vk_load_global first, since the lookup calls through g_vk. Without with_surface the
// surface functions are still looked up, but a null one is neither logged nor counted as a
// failure. On false, the entries that were found stay in the tables.
bool vk_load_instance(VkInstance instance, bool with_surface) {
    bool ok = true;
    auto lookup = [instance](const char* name) { return g_vk.vkGetInstanceProcAddr(instance, name); };
    bool required = true;
    VITRAL_VK_INSTANCE(VITRAL_VK_TAKE)
    required = with_surface;
    VITRAL_VK_INSTANCE_SURFACE(VITRAL_VK_TAKE)
    return ok;
}

// Needs vk_load_instance first for vkGetDeviceProcAddr. Pointers fetched this way belong to this
// device, so loading a second device replaces the first one's entries and the tables serve one
// device at a time.
bool vk_load_device(VkDevice device, bool with_swapchain) {
    bool ok = true;
    auto lookup = [device](const char* name) { return g_vk.vkGetDeviceProcAddr(device, name); };
    bool required = true;
    VITRAL_VK_DEVICE(VITRAL_VK_TAKE)
    required = with_swapchain;
    VITRAL_VK_DEVICE_SWAPCHAIN(VITRAL_VK_TAKE)
    return ok;
}

#undef VITRAL_VK_TAKE

// Destroys no Vulkan object, it only nulls the pointers, so destroy calls made through g_vk must
// come before it.
void vk_unload() {
    g_vk = Vk_Table{};
    g_vk_real = Vk_Table{};
}

// ---- [names] ----------------------------------------------------------------

struct Result_Name {
    VkResult value;
    const char* name;
};

// Every VkResult of the 1.3.239 headers; aliases print their core name.
static const Result_Name RESULT_NAMES[] = {
    {VK_SUCCESS, "SUCCESS"},
    {VK_NOT_READY, "NOT_READY"},
    {VK_TIMEOUT, "TIMEOUT"},
    {VK_EVENT_SET, "EVENT_SET"},
    {VK_EVENT_RESET, "EVENT_RESET"},
    {VK_INCOMPLETE, "INCOMPLETE"},
    {VK_ERROR_OUT_OF_HOST_MEMORY, "ERROR_OUT_OF_HOST_MEMORY"},
    {VK_ERROR_OUT_OF_DEVICE_MEMORY, "ERROR_OUT_OF_DEVICE_MEMORY"},
    {VK_ERROR_INITIALIZATION_FAILED, "ERROR_INITIALIZATION_FAILED"},
    {VK_ERROR_DEVICE_LOST, "ERROR_DEVICE_LOST"},
    {VK_ERROR_MEMORY_MAP_FAILED, "ERROR_MEMORY_MAP_FAILED"},
    {VK_ERROR_LAYER_NOT_PRESENT, "ERROR_LAYER_NOT_PRESENT"},
    {VK_ERROR_EXTENSION_NOT_PRESENT, "ERROR_EXTENSION_NOT_PRESENT"},
    {VK_ERROR_FEATURE_NOT_PRESENT, "ERROR_FEATURE_NOT_PRESENT"},
    {VK_ERROR_INCOMPATIBLE_DRIVER, "ERROR_INCOMPATIBLE_DRIVER"},
    {VK_ERROR_TOO_MANY_OBJECTS, "ERROR_TOO_MANY_OBJECTS"},
    {VK_ERROR_FORMAT_NOT_SUPPORTED, "ERROR_FORMAT_NOT_SUPPORTED"},
    {VK_ERROR_FRAGMENTED_POOL, "ERROR_FRAGMENTED_POOL"},
    {VK_ERROR_UNKNOWN, "ERROR_UNKNOWN"},
    {VK_ERROR_OUT_OF_POOL_MEMORY, "ERROR_OUT_OF_POOL_MEMORY"},
    {VK_ERROR_INVALID_EXTERNAL_HANDLE, "ERROR_INVALID_EXTERNAL_HANDLE"},
    {VK_ERROR_FRAGMENTATION, "ERROR_FRAGMENTATION"},
    {VK_ERROR_INVALID_OPAQUE_CAPTURE_ADDRESS, "ERROR_INVALID_OPAQUE_CAPTURE_ADDRESS"},
    {VK_PIPELINE_COMPILE_REQUIRED, "PIPELINE_COMPILE_REQUIRED"},
    {VK_ERROR_SURFACE_LOST_KHR, "ERROR_SURFACE_LOST_KHR"},
    {VK_ERROR_NATIVE_WINDOW_IN_USE_KHR, "ERROR_NATIVE_WINDOW_IN_USE_KHR"},
    {VK_SUBOPTIMAL_KHR, "SUBOPTIMAL_KHR"},
    {VK_ERROR_OUT_OF_DATE_KHR, "ERROR_OUT_OF_DATE_KHR"},
    {VK_ERROR_INCOMPATIBLE_DISPLAY_KHR, "ERROR_INCOMPATIBLE_DISPLAY_KHR"},
    {VK_ERROR_VALIDATION_FAILED_EXT, "ERROR_VALIDATION_FAILED_EXT"},
    {VK_ERROR_INVALID_SHADER_NV, "ERROR_INVALID_SHADER_NV"},
    {VK_ERROR_IMAGE_USAGE_NOT_SUPPORTED_KHR, "ERROR_IMAGE_USAGE_NOT_SUPPORTED_KHR"},
    {VK_ERROR_VIDEO_PICTURE_LAYOUT_NOT_SUPPORTED_KHR, "ERROR_VIDEO_PICTURE_LAYOUT_NOT_SUPPORTED_KHR"},
    {VK_ERROR_VIDEO_PROFILE_OPERATION_NOT_SUPPORTED_KHR, "ERROR_VIDEO_PROFILE_OPERATION_NOT_SUPPORTED_KHR"},
    {VK_ERROR_VIDEO_PROFILE_FORMAT_NOT_SUPPORTED_KHR, "ERROR_VIDEO_PROFILE_FORMAT_NOT_SUPPORTED_KHR"},
    {VK_ERROR_VIDEO_PROFILE_CODEC_NOT_SUPPORTED_KHR, "ERROR_VIDEO_PROFILE_CODEC_NOT_SUPPORTED_KHR"},
    {VK_ERROR_VIDEO_STD_VERSION_NOT_SUPPORTED_KHR, "ERROR_VIDEO_STD_VERSION_NOT_SUPPORTED_KHR"},
    {VK_ERROR_INVALID_DRM_FORMAT_MODIFIER_PLANE_LAYOUT_EXT, "ERROR_INVALID_DRM_FORMAT_MODIFIER_PLANE_LAYOUT_EXT"},
    {VK_ERROR_NOT_PERMITTED_KHR, "ERROR_NOT_PERMITTED_KHR"},
    {VK_ERROR_FULL_SCREEN_EXCLUSIVE_MODE_LOST_EXT, "ERROR_FULL_SCREEN_EXCLUSIVE_MODE_LOST_EXT"},
    {VK_THREAD_IDLE_KHR, "THREAD_IDLE_KHR"},
    {VK_THREAD_DONE_KHR, "THREAD_DONE_KHR"},
    {VK_OPERATION_DEFERRED_KHR, "OPERATION_DEFERRED_KHR"},
    {VK_OPERATION_NOT_DEFERRED_KHR, "OPERATION_NOT_DEFERRED_KHR"},
    {VK_ERROR_COMPRESSION_EXHAUSTED_EXT, "ERROR_COMPRESSION_EXHAUSTED_EXT"},
};

const char* vk_result_name(VkResult res) {
    for (const Result_Name& n : RESULT_NAMES)
        if (n.value == res) return n.name;
    // 24 bytes hold any 32-bit int, at most 11 characters and the terminator. The next unlisted
    // result overwrites the text, so use or copy it before calling again.
    static char unknown[24];
    snprintf(unknown, sizeof unknown, "%d", (int)res);
    return unknown;
}

void vk_log_failure(const char* call, const char* what, VkResult res) {
    if (what) base::vitral_log("%s (%s): %s", call, what, vk_result_name(res));
    else base::vitral_log("%s: %s", call, vk_result_name(res));
}

struct Flag_Name {
    uint32_t bit;
    const char* name;
};

static const Flag_Name MEM_PROP_NAMES[] = {
    {VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, "DEVICE_LOCAL"},
    {VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT, "HOST_VISIBLE"},
    {VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, "HOST_COHERENT"},
    {VK_MEMORY_PROPERTY_HOST_CACHED_BIT, "HOST_CACHED"},
    {VK_MEMORY_PROPERTY_LAZILY_ALLOCATED_BIT, "LAZILY_ALLOCATED"},
    {VK_MEMORY_PROPERTY_PROTECTED_BIT, "PROTECTED"},
    {VK_MEMORY_PROPERTY_DEVICE_COHERENT_BIT_AMD, "DEVICE_COHERENT_AMD"},
    {VK_MEMORY_PROPERTY_DEVICE_UNCACHED_BIT_AMD, "DEVICE_UNCACHED_AMD"},
    {VK_MEMORY_PROPERTY_RDMA_CAPABLE_BIT_NV, "RDMA_CAPABLE_NV"},
};

// Appends s at *used, cutting at the buffer's end.
static void put(char* buf, size_t size, size_t* used, const char* s) {
    while (*s && *used + 1 < size) buf[(*used)++] = *s++;
    // The loop stops at size - 1 at the latest, so the terminator fits. This needs a size of at
    // least 1, which is why the callers return early on 0.
    buf[*used] = 0;
}

// Walks the bits from lowest to highest, so names come in bit order: 0x201 gives "{DEVICE_LOCAL,
// 0x200}" and 0 gives "{}". A short buffer cuts the text, possibly before the closing brace.
const char* vk_mem_props_str(VkMemoryPropertyFlags flags, char* buf, size_t size) {
    if (size == 0) return buf;
    size_t used = 0;
    buf[0] = 0;
    put(buf, size, &used, "{");
    bool first = true;
    for (uint32_t b = 0; b < 32; b++) {
        uint32_t bit = 1u << b;
        if (!(flags & bit)) continue;
        const char* name = nullptr;
        for (const Flag_Name& n : MEM_PROP_NAMES)
            if (n.bit == bit) name = n.name;
        // Declared outside the if because name may point into it until put has copied the text.
        char num[16];
        if (!name) {
            snprintf(num, sizeof num, "0x%x", bit);
            name = num;
        }
        if (!first) put(buf, size, &used, ", ");
        put(buf, size, &used, name);
        first = false;
    }
    put(buf, size, &used, "}");
    return buf;
}

const char* vk_bits_str(uint32_t bits, char* buf, size_t size) {
    if (size == 0) return buf;
    size_t used = 0;
    buf[0] = 0;
    int top = 31;
    while (top > 0 && !(bits >> top & 1)) top--;
    // For bits 10, top is 3 and the text is 1010. All 32 digits need 33 bytes; a shorter buffer
    // loses the low digits, so size 4 gives 101.
    for (int b = top; b >= 0; b--) put(buf, size, &used, (bits >> b & 1) ? "1" : "0");
    return buf;
}

// Formats outside this short list print as decimal numbers, VK_FORMAT_R8G8B8_UNORM as 23, in a
// static buffer that the next unlisted format overwrites.
const char* vk_format_name(VkFormat format) {
    switch (format) {
    case VK_FORMAT_UNDEFINED: return "UNDEFINED";
    case VK_FORMAT_R8_UNORM: return "R8_UNORM";
    case VK_FORMAT_R8G8B8A8_UNORM: return "R8G8B8A8_UNORM";
    case VK_FORMAT_R8G8B8A8_SRGB: return "R8G8B8A8_SRGB";
    case VK_FORMAT_B8G8R8A8_UNORM: return "B8G8R8A8_UNORM";
    case VK_FORMAT_B8G8R8A8_SRGB: return "B8G8R8A8_SRGB";
    case VK_FORMAT_A2R10G10B10_UNORM_PACK32: return "A2R10G10B10_UNORM_PACK32";
    case VK_FORMAT_A2B10G10R10_UNORM_PACK32: return "A2B10G10R10_UNORM_PACK32";
    case VK_FORMAT_R16G16B16A16_SFLOAT: return "R16G16B16A16_SFLOAT";
    default: break;
    }
    static char unknown[24];
    snprintf(unknown, sizeof unknown, "%d", (int)format);
    return unknown;
}

const char* vk_present_mode_name(VkPresentModeKHR mode) {
    switch (mode) {
    case VK_PRESENT_MODE_IMMEDIATE_KHR: return "IMMEDIATE";
    case VK_PRESENT_MODE_MAILBOX_KHR: return "MAILBOX";
    case VK_PRESENT_MODE_FIFO_KHR: return "FIFO";
    case VK_PRESENT_MODE_FIFO_RELAXED_KHR: return "FIFO_RELAXED";
    default: break;
    }
    static char unknown[24];
    snprintf(unknown, sizeof unknown, "%d", (int)mode);
    return unknown;
}

// Expects a single bit. A mask such as OPAQUE | INHERIT matches no case and prints as its number,
// 9.
const char* vk_composite_alpha_name(VkCompositeAlphaFlagBitsKHR alpha) {
    switch (alpha) {
    case VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR: return "OPAQUE";
    case VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR: return "PRE_MULTIPLIED";
    case VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR: return "POST_MULTIPLIED";
    case VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR: return "INHERIT";
    default: break;
    }
    static char unknown[24];
    snprintf(unknown, sizeof unknown, "%d", (int)alpha);
    return unknown;
}

}  // namespace vitral
