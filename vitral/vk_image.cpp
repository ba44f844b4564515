/*
 * Creates images with their memory, views and descriptor sets, and records the commands that fill
 * them, calling Vulkan through g_vk. A sampled image goes through vk_make_image and vk_make_view,
 * then vk_alloc_set and vk_write_image_set. An upload is a barrier into TRANSFER_DST_OPTIMAL,
 * vk_copy_to_image, and a barrier to the shader-read layout. Copies and set writes are also
 * reported to the retain code, which would not hear of them from direct Vulkan calls.
 */
#include "vitral/vk_image.h"

#include "vitral/renderer.h"
#include "vitral/retain.h"
#include "vitral/vk.h"

namespace vitral {

void vk_image_barrier(VkCommandBuffer cb, VkImage image, uint32_t levels, const Layout_Change& c) {
    VkImageMemoryBarrier b{};
    b.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    b.srcAccessMask = c.src_access;
    b.dstAccessMask = c.dst_access;
    b.oldLayout = c.from;
    b.newLayout = c.to;
    b.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = image;
    // One old layout is stated for all `levels` mips, so they must all be in c.from, unless that
    // is UNDEFINED, which accepts any layout and drops the contents.
    b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, levels, 0, 1};
    g_vk.vkCmdPipelineBarrier(cb, c.src_stage, c.dst_stage, 0, 0, nullptr, 0, nullptr, 1, &b);
}

// The offset and size count texels of mip `level`, not of mip 0: all of mip 1 of a 256 x 128 image
// is 0, 0, 128, 64. The copy runs only after submission, so buf must live until the GPU has
// finished it.
void vk_copy_to_image(VkCommandBuffer cb, VkBuffer buf, VkImage image, uint32_t level, uint32_t x,
                      uint32_t y, uint32_t w, uint32_t h) {
    VkBufferImageCopy region{};
    region.bufferOffset = 0;
    region.bufferRowLength = 0;  // tightly packed
    region.bufferImageHeight = 0;
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, level, 0, 1};
    region.imageOffset = {(int32_t)x, (int32_t)y, 0};
    region.imageExtent = {w, h, 1};
    g_vk.vkCmdCopyBufferToImage(cb, buf, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    // Retained frames draw again what samples these texels.
    retain_note_upload(image, level, x, y, w, h);
}

// Both outputs are nulled first so that the later failure paths can hand them to vk_free_image,
// which skips null handles.
bool vk_make_image(Renderer* r, VkFormat format, uint32_t w, uint32_t h, uint32_t levels,
                   VkImageUsageFlags usage, const char* what, VkImage* image, VkDeviceMemory* mem) {
    *image = VK_NULL_HANDLE;
    *mem = VK_NULL_HANDLE;
    VkImageCreateInfo ii{};
    ii.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    ii.imageType = VK_IMAGE_TYPE_2D;
    ii.format = format;
    ii.extent = {w, h, 1};
    ii.mipLevels = levels;
    ii.arrayLayers = 1;
    ii.samples = VK_SAMPLE_COUNT_1_BIT;
    ii.tiling = VK_IMAGE_TILING_OPTIMAL;
    ii.usage = usage;
    ii.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    ii.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    VkResult res = g_vk.vkCreateImage(r->device, &ii, nullptr, image);
    if (res != VK_SUCCESS) {
        vk_log_failure("CreateImage", what, res);
        *image = VK_NULL_HANDLE;
        return false;
    }
    VkMemoryRequirements req;
    g_vk.vkGetImageMemoryRequirements(r->device, *image, &req);
    // Memory comes after the image because its size and allowed types are known only from the
    // image's requirements.
    if (!vk_alloc_memory(r, req, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, what, mem)) {
        vk_free_image(r, image, mem, nullptr);
        return false;
    }
    res = g_vk.vkBindImageMemory(r->device, *image, *mem, 0);
    if (res != VK_SUCCESS) {
        vk_log_failure("BindImageMemory", what, res);
        vk_free_image(r, image, mem, nullptr);
        return false;
    }
    return true;
}

// For an image from vk_make_image, `format` must equal the image's own, since the mutable-format
// flag is not set there. On failure the image stays with the caller.
bool vk_make_view(Renderer* r, VkImage image, VkFormat format, uint32_t levels, const char* what,
                  VkImageView* out) {
    VkImageViewCreateInfo vi{};
    vi.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    vi.image = image;
    vi.viewType = VK_IMAGE_VIEW_TYPE_2D;
    vi.format = format;
    vi.components = {VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY,
                     VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY};
    vi.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, levels, 0, 1};
    VkResult res = g_vk.vkCreateImageView(r->device, &vi, nullptr, out);
    if (res != VK_SUCCESS) {
        vk_log_failure("CreateImageView", what, res);
        *out = VK_NULL_HANDLE;
        return false;
    }
    return true;
}

// Does not wait for the GPU: submitted work that uses the image must have finished. The view goes
// before the image it refers to, and the memory after the image bound to it. Nulling the handles
// makes a second call do nothing.
void vk_free_image(Renderer* r, VkImage* image, VkDeviceMemory* mem, VkImageView* view) {
    if (view && *view) g_vk.vkDestroyImageView(r->device, *view, nullptr);
    if (*image) g_vk.vkDestroyImage(r->device, *image, nullptr);
    if (*mem) g_vk.vkFreeMemory(r->device, *mem, nullptr);
    if (view) *view = VK_NULL_HANDLE;
    *image = VK_NULL_HANDLE;
    *mem = VK_NULL_HANDLE;
}

bool vk_make_set_pool(Renderer* r, uint32_t sets, const char* what, VkDescriptorPool* out) {
    // One sampler descriptor per set, so `sets` serves as both counts; a layout with two samplers
    // would exhaust the pool early.
    VkDescriptorPoolSize ps{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, sets};
    VkDescriptorPoolCreateInfo pi{};
    pi.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    pi.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
    pi.maxSets = sets;
    pi.poolSizeCount = 1;
    pi.pPoolSizes = &ps;
    VkResult res = g_vk.vkCreateDescriptorPool(r->device, &pi, nullptr, out);
    if (res != VK_SUCCESS) {
        vk_log_failure("CreateDescriptorPool", what, res);
        *out = VK_NULL_HANDLE;
        return false;
    }
    return true;
}

// The new set must be filled by vk_write_image_set before a shader samples through it.
bool vk_alloc_set(Renderer* r, VkDescriptorPool pool, VkDescriptorSetLayout layout,
                  const char* what, VkDescriptorSet* out) {
    VkDescriptorSetAllocateInfo ai{};
    ai.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    ai.descriptorPool = pool;
    ai.descriptorSetCount = 1;
    ai.pSetLayouts = &layout;
    VkResult res = g_vk.vkAllocateDescriptorSets(r->device, &ai, out);
    if (res != VK_SUCCESS) {
        vk_log_failure("AllocateDescriptorSets", what, res);
        *out = VK_NULL_HANDLE;
        return false;
    }
    return true;
}

// Must not run while submitted commands still use the set. The layout named here is a promise: the
// image has to be in it when a shader samples it, which UPLOAD_TO_SAMPLED brings about.
void vk_write_image_set(Renderer* r, VkDescriptorSet set, VkImageView view) {
    VkDescriptorImageInfo ii{r->pipeline.sampler, view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    VkWriteDescriptorSet wr{};
    wr.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    wr.dstSet = set;
    wr.dstBinding = 0;
    wr.descriptorCount = 1;
    wr.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    wr.pImageInfo = &ii;
    g_vk.vkUpdateDescriptorSets(r->device, 1, &wr, 0, nullptr);
    retain_note_set_written(set);
}

}  // namespace vitral
