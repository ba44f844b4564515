// Sampled and offscreen images and what goes with them: device-local
// memory, views, descriptor sets, layout barriers and copies from staging
// buffers. The glyph atlas, the image cache and the headless targets make
// their images with these.
//
// Contract of the makers: a failure prints one line ("vitral: <call>
// (<what>): <result>"), leaves the outputs null and releases what the maker
// itself made; the caller releases what it made before.
#pragma once

#include <cstdint>
#include <vulkan/vulkan.h>

namespace vitral {

struct Renderer;

// A layout change of an image, with the accesses and stages it orders.
struct Layout_Change {
    VkImageLayout from, to;
    VkAccessFlags src_access, dst_access;
    VkPipelineStageFlags src_stage, dst_stage;
};

// The changes around an upload into a sampled image. From UNDEFINED when
// its contents may be thrown away; from the shader-read layout ordered
// after the fragment-shader reads of frames already submitted, which may
// still sample it.
inline constexpr Layout_Change UPLOAD_FROM_UNDEFINED = {
    VK_IMAGE_LAYOUT_UNDEFINED,         VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
    0,                                 VK_ACCESS_TRANSFER_WRITE_BIT,
    VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT};
inline constexpr Layout_Change UPLOAD_FROM_SAMPLED = {
    VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
    VK_ACCESS_SHADER_READ_BIT,                VK_ACCESS_TRANSFER_WRITE_BIT,
    VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,    VK_PIPELINE_STAGE_TRANSFER_BIT};
inline constexpr Layout_Change UPLOAD_TO_SAMPLED = {
    VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
    VK_ACCESS_TRANSFER_WRITE_BIT,         VK_ACCESS_SHADER_READ_BIT,
    VK_PIPELINE_STAGE_TRANSFER_BIT,       VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT};

// Records the change for the colour aspect of mip levels 0 .. levels - 1
// of layer 0, with no queue family transfer.
void vk_image_barrier(VkCommandBuffer cb, VkImage image, uint32_t levels, const Layout_Change& c);

// Records a copy of w x h texels, tightly packed from the start of buf,
// to (x, y) of mip `level` of an image in TRANSFER_DST_OPTIMAL.
void vk_copy_to_image(VkCommandBuffer cb, VkBuffer buf, VkImage image, uint32_t level, uint32_t x,
                      uint32_t y, uint32_t w, uint32_t h);

// An exclusive, optimally tiled 2D image of one layer and `levels` mip
// levels, one sample, in the UNDEFINED layout, bound at offset 0 to
// DEVICE_LOCAL memory of its own. Failure lines: "CreateImage (<what>)",
// "AllocateMemory (<what>)", "BindImageMemory (<what>)", or the memory-type
// line of vk_find_mem_type.
[[nodiscard]] bool vk_make_image(Renderer* r, VkFormat format, uint32_t w, uint32_t h, uint32_t levels,
                   VkImageUsageFlags usage, const char* what, VkImage* image, VkDeviceMemory* mem);
// A 2D colour view of mip levels 0 .. levels - 1 with identity swizzles.
// Failure line: "CreateImageView (<what>)".
[[nodiscard]] bool vk_make_view(Renderer* r, VkImage image, VkFormat format, uint32_t levels, const char* what,
                  VkImageView* out);
// Releases the view, the image and the memory, in that order; each may be
// a null handle (view also a null pointer, for an image without one), and
// all are null afterwards.
void vk_free_image(Renderer* r, VkImage* image, VkDeviceMemory* mem, VkImageView* view);

// A pool of `sets` sets of one combined image sampler each, which may be
// freed one by one. Failure line: "CreateDescriptorPool (<what>)", or
// "CreateDescriptorPool" when what is null.
[[nodiscard]] bool vk_make_set_pool(Renderer* r, uint32_t sets, const char* what, VkDescriptorPool* out);
// A descriptor set of `layout` from `pool`. Failure line:
// "AllocateDescriptorSets (<what>)".
[[nodiscard]] bool vk_alloc_set(Renderer* r, VkDescriptorPool pool, VkDescriptorSetLayout layout,
                  const char* what, VkDescriptorSet* out);
// Binding 0 of `set`: the pipeline's sampler with `view` in the
// shader-read layout.
void vk_write_image_set(Renderer* r, VkDescriptorSet set, VkImageView view);

}  // namespace vitral
