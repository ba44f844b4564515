// The Vulkan dispatch table and the names of Vulkan values.
//
// Every Vulkan call of the toolkit goes through g_vk, which is filled from
// the loader entry point that the window record hands over (never from the
// loader's own exports). g_vk is a plain struct of function pointers: a
// test may overwrite any entry after loading, or put replacements into
// g_vk_overrides before loading, to count calls or inject failures; the
// real functions stay in g_vk_real for such replacements to call.
#pragma once

#include <cstddef>
#include <vulkan/vulkan.h>

namespace vitral {

// Global entry points, fetched with a null instance.
#define VITRAL_VK_GLOBAL(X) \
    X(vkCreateInstance)     \
    X(vkEnumerateInstanceExtensionProperties)

// Instance entry points every renderer needs.
#define VITRAL_VK_INSTANCE(X)                    \
    X(vkDestroyInstance)                         \
    X(vkEnumeratePhysicalDevices)                \
    X(vkGetPhysicalDeviceProperties)             \
    X(vkGetPhysicalDeviceFeatures2)              \
    X(vkGetPhysicalDeviceQueueFamilyProperties)  \
    X(vkGetPhysicalDeviceMemoryProperties)       \
    X(vkGetPhysicalDeviceFormatProperties)       \
    X(vkEnumerateDeviceExtensionProperties)      \
    X(vkCreateDevice)                            \
    X(vkGetDeviceProcAddr)

// Instance entry points of VK_KHR_surface: required when a surface is used.
#define VITRAL_VK_INSTANCE_SURFACE(X)            \
    X(vkGetPhysicalDeviceSurfaceSupportKHR)      \
    X(vkGetPhysicalDeviceSurfaceCapabilitiesKHR) \
    X(vkGetPhysicalDeviceSurfaceFormatsKHR)      \
    X(vkGetPhysicalDeviceSurfacePresentModesKHR) \
    X(vkDestroySurfaceKHR)

// Device entry points (Vulkan 1.3 core).
#define VITRAL_VK_DEVICE(X)          \
    X(vkDestroyDevice)               \
    X(vkGetDeviceQueue)              \
    X(vkDeviceWaitIdle)              \
    X(vkQueueWaitIdle)               \
    X(vkQueueSubmit)                 \
    X(vkCreateCommandPool)           \
    X(vkDestroyCommandPool)          \
    X(vkAllocateCommandBuffers)      \
    X(vkFreeCommandBuffers)          \
    X(vkResetCommandBuffer)          \
    X(vkBeginCommandBuffer)          \
    X(vkEndCommandBuffer)            \
    X(vkCreateSemaphore)             \
    X(vkDestroySemaphore)            \
    X(vkCreateFence)                 \
    X(vkDestroyFence)                \
    X(vkWaitForFences)               \
    X(vkResetFences)                 \
    X(vkCreateImage)                 \
    X(vkDestroyImage)                \
    X(vkCreateImageView)             \
    X(vkDestroyImageView)            \
    X(vkGetImageMemoryRequirements)  \
    X(vkBindImageMemory)             \
    X(vkCreateBuffer)                \
    X(vkDestroyBuffer)               \
    X(vkGetBufferMemoryRequirements) \
    X(vkBindBufferMemory)            \
    X(vkAllocateMemory)              \
    X(vkFreeMemory)                  \
    X(vkMapMemory)                   \
    X(vkUnmapMemory)                 \
    X(vkCreateShaderModule)          \
    X(vkDestroyShaderModule)         \
    X(vkCreateDescriptorSetLayout)   \
    X(vkDestroyDescriptorSetLayout)  \
    X(vkCreateDescriptorPool)        \
    X(vkDestroyDescriptorPool)       \
    X(vkAllocateDescriptorSets)      \
    X(vkFreeDescriptorSets)          \
    X(vkUpdateDescriptorSets)        \
    X(vkCreatePipelineLayout)        \
    X(vkDestroyPipelineLayout)       \
    X(vkCreateGraphicsPipelines)     \
    X(vkDestroyPipeline)             \
    X(vkCreateSampler)               \
    X(vkDestroySampler)              \
    X(vkCmdPipelineBarrier)          \
    X(vkCmdBeginRendering)           \
    X(vkCmdEndRendering)             \
    X(vkCmdSetViewport)              \
    X(vkCmdSetScissor)               \
    X(vkCmdBindPipeline)             \
    X(vkCmdPushConstants)            \
    X(vkCmdBindVertexBuffers)        \
    X(vkCmdBindIndexBuffer)          \
    X(vkCmdBindDescriptorSets)       \
    X(vkCmdDrawIndexed)              \
    X(vkCmdCopyBufferToImage)        \
    X(vkCmdCopyImageToBuffer)        \
    X(vkCmdClearColorImage)          \
    X(vkCmdClearAttachments)         \
    X(vkCmdCopyImage)

// Device entry points of VK_KHR_swapchain: required when a surface is used.
#define VITRAL_VK_DEVICE_SWAPCHAIN(X) \
    X(vkCreateSwapchainKHR)           \
    X(vkDestroySwapchainKHR)          \
    X(vkGetSwapchainImagesKHR)        \
    X(vkAcquireNextImageKHR)          \
    X(vkQueuePresentKHR)

#define VITRAL_VK_ALL(X)          \
    VITRAL_VK_GLOBAL(X)           \
    VITRAL_VK_INSTANCE(X)         \
    VITRAL_VK_INSTANCE_SURFACE(X) \
    VITRAL_VK_DEVICE(X)           \
    VITRAL_VK_DEVICE_SWAPCHAIN(X)

struct Vk_Table {
    PFN_vkGetInstanceProcAddr vkGetInstanceProcAddr = nullptr;  // the loader entry point
#define VITRAL_VK_FIELD(name) PFN_##name name = nullptr;
    VITRAL_VK_ALL(VITRAL_VK_FIELD)
#undef VITRAL_VK_FIELD
};

extern Vk_Table g_vk;            // the table every call goes through
extern Vk_Table g_vk_real;       // what the loader returned
extern Vk_Table g_vk_overrides;  // non-null entries replace loaded ones

// Each loader fills its part of g_vk_real and g_vk (overrides applied).
// A required entry point that the loader does not return prints
// "vitral: missing Vulkan entry point <name>" and gives false.
[[nodiscard]] bool vk_load_global(PFN_vkGetInstanceProcAddr get_proc_addr);
[[nodiscard]] bool vk_load_instance(VkInstance instance, bool with_surface);
[[nodiscard]] bool vk_load_device(VkDevice device, bool with_swapchain);
// Forgets every loaded entry point (g_vk_overrides stays).
void vk_unload();

// The enumerator name without "VK_" (ERROR_DEVICE_LOST); an unknown value
// gives its number, written into a static buffer.
const char* vk_result_name(VkResult res);
// The failure line of a call: "vitral: <call> (<what>): <result>", or
// "vitral: <call>: <result>" when what is null.
void vk_log_failure(const char* call, const char* what, VkResult res);
// Memory property flags as a set of names: "{HOST_VISIBLE, HOST_COHERENT}";
// unknown bits are written as hexadecimal numbers.
const char* vk_mem_props_str(VkMemoryPropertyFlags flags, char* buf, size_t size);
// type_bits as base-2 digits, most significant first, no leading zeros
// ("0" for none).
const char* vk_bits_str(uint32_t bits, char* buf, size_t size);
const char* vk_format_name(VkFormat format);
const char* vk_present_mode_name(VkPresentModeKHR mode);
const char* vk_composite_alpha_name(VkCompositeAlphaFlagBitsKHR alpha);

}  // namespace vitral
