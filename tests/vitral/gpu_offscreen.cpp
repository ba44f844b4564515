#include "tests/vitral/gpu_offscreen.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/arena.h"
#include "vitral/vk.h"

namespace vitral::test {

bool Offscreen::init(uint32_t wd, uint32_t ht) {
    width = wd;
    height = ht;
    w = Window{};
    w.size_px[0] = w.size_logical[0] = wd;
    w.size_px[1] = w.size_logical[1] = ht;
    w.scale = 1;
    w.embedded = true;
    w.emb_get_proc_addr = vkGetInstanceProcAddr;
    return renderer_init_headless(&r, &w, VK_FORMAT_B8G8R8A8_SRGB);
}

void Offscreen::destroy() {
    renderer_destroy(&r);
    base::arena_reset(base::g_scratch);
}

bool Offscreen::begin() { return frame_begin(&r, &w); }

std::vector<uint8_t> Offscreen::end_and_read() {
    frame_end(&r);
    std::vector<uint8_t> px((size_t)width * height * 4, 0xEE);
    if (!renderer_read_pixels(&r, base::Span<uint8_t>(px.data(), px.size()))) px.clear();
    return px;
}

Px px_at(const std::vector<uint8_t>& bgra, uint32_t width, uint32_t x, uint32_t y) {
    size_t i = ((size_t)y * width + x) * 4;
    return Px{(float)bgra.at(i + 2), (float)bgra.at(i + 1), (float)bgra.at(i), (float)bgra.at(i + 3)};
}

float srgb_encode(float c) {
    if (c <= 0) return 0;
    if (c >= 1) return 1;
    return c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
}

float srgb_decode(float v) {
    return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}

Px over_clear(float r, float g, float b, float a) {
    return Px{srgb_encode(r * a) * 255, srgb_encode(g * a) * 255, srgb_encode(b * a) * 255, a * 255};
}

float sd_rounded_box(float px, float py, float cx, float cy, float hw, float hh, float radius) {
    float qx = std::fabs(px - cx) - hw + radius;
    float qy = std::fabs(py - cy) - hh + radius;
    float outside = std::hypot(std::fmax(qx, 0.0f), std::fmax(qy, 0.0f));
    return std::fmin(std::fmax(qx, qy), 0.0f) + outside - radius;
}

static float smoothstep(float e0, float e1, float x) {
    float t = std::fmin(std::fmax((x - e0) / (e1 - e0), 0.0f), 1.0f);
    return t * t * (3 - 2 * t);
}

float box_coverage(uint32_t x, uint32_t y, float cx, float cy, float hw, float hh, float radius,
                   bool fine) {
    auto d = [&](uint32_t px, uint32_t py) {
        return sd_rounded_box(px + 0.5f, py + 0.5f, cx, cy, hw, hh, radius);
    };
    uint32_t qx = x & ~1u, qy = y & ~1u;
    uint32_t rx = fine ? y : qy;  // row the x derivative is taken in
    uint32_t cy_ = fine ? x : qx;  // column the y derivative is taken in
    float ddx = d(qx + 1, rx) - d(qx, rx);
    float ddy = d(cy_, qy + 1) - d(cy_, qy);
    float aa = (std::fabs(ddx) + std::fabs(ddy)) * 0.5f;
    float dist = d(x, y);
    if (aa > 0) return 1 - smoothstep(-aa, aa, dist);
    return dist < 0 ? 1.0f : (dist > 0 ? 0.0f : 0.5f);
}

float px_diff(Px a, Px b) {
    return std::fmax(std::fmax(std::fabs(a.r - b.r), std::fabs(a.g - b.g)),
                     std::fmax(std::fabs(a.b - b.b), std::fabs(a.a - b.a)));
}

std::string px_str(Px p) {
    char buf[96];
    snprintf(buf, sizeof buf, "(%.2f, %.2f, %.2f, %.2f)", p.r, p.g, p.b, p.a);
    return buf;
}

bool test_texture_create(Renderer* r, uint32_t w, uint32_t h, const std::vector<uint8_t>& rgba,
                         Test_Texture* out) {
    *out = Test_Texture{};
    VkImageCreateInfo ii{};
    ii.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    ii.imageType = VK_IMAGE_TYPE_2D;
    ii.format = VK_FORMAT_R8G8B8A8_SRGB;
    ii.extent = {w, h, 1};
    ii.mipLevels = 1;
    ii.arrayLayers = 1;
    ii.samples = VK_SAMPLE_COUNT_1_BIT;
    ii.tiling = VK_IMAGE_TILING_OPTIMAL;
    ii.usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    ii.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    if (g_vk.vkCreateImage(r->device, &ii, nullptr, &out->image) != VK_SUCCESS) return false;
    VkMemoryRequirements req;
    g_vk.vkGetImageMemoryRequirements(r->device, out->image, &req);
    uint32_t type = 0;
    if (!vk_find_mem_type(r, req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, &type))
        return false;
    VkMemoryAllocateInfo ai{};
    ai.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    ai.allocationSize = req.size;
    ai.memoryTypeIndex = type;
    if (g_vk.vkAllocateMemory(r->device, &ai, nullptr, &out->mem) != VK_SUCCESS) return false;
    g_vk.vkBindImageMemory(r->device, out->image, out->mem, 0);

    VkBuffer staging;
    VkDeviceMemory smem;
    if (!vk_make_buffer(r, rgba.size(), VK_BUFFER_USAGE_TRANSFER_SRC_BIT, &staging, &smem))
        return false;
    void* p;
    g_vk.vkMapMemory(r->device, smem, 0, rgba.size(), 0, &p);
    memcpy(p, rgba.data(), rgba.size());
    g_vk.vkUnmapMemory(r->device, smem);
    VkCommandBuffer cb;
    if (!vk_one_shot_begin(r, &cb)) return false;
    VkImageMemoryBarrier b{};
    b.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = out->image;
    b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    b.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    b.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    b.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    g_vk.vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                              0, 0, nullptr, 0, nullptr, 1, &b);
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {w, h, 1};
    g_vk.vkCmdCopyBufferToImage(cb, staging, out->image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1,
                                &region);
    b.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    b.newLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    b.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    b.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
    g_vk.vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT,
                              VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 0, 0, nullptr, 0, nullptr, 1, &b);
    bool ok = vk_one_shot_end(r, cb);
    vk_free_buffer(r, &staging, &smem);
    if (!ok) return false;

    VkImageViewCreateInfo vi{};
    vi.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    vi.image = out->image;
    vi.viewType = VK_IMAGE_VIEW_TYPE_2D;
    vi.format = VK_FORMAT_R8G8B8A8_SRGB;
    vi.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    if (g_vk.vkCreateImageView(r->device, &vi, nullptr, &out->view) != VK_SUCCESS) return false;

    VkDescriptorSetAllocateInfo dai{};
    dai.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    dai.descriptorPool = r->pipeline.dset_pool;
    dai.descriptorSetCount = 1;
    dai.pSetLayouts = &r->pipeline.dset_layout;
    if (g_vk.vkAllocateDescriptorSets(r->device, &dai, &out->set) != VK_SUCCESS) return false;
    VkDescriptorImageInfo di{r->pipeline.sampler, out->view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    VkWriteDescriptorSet wr{};
    wr.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    wr.dstSet = out->set;
    wr.descriptorCount = 1;
    wr.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    wr.pImageInfo = &di;
    g_vk.vkUpdateDescriptorSets(r->device, 1, &wr, 0, nullptr);
    return true;
}

void test_texture_destroy(Renderer* r, Test_Texture* t) {
    if (!r->device) return;
    g_vk.vkDeviceWaitIdle(r->device);
    if (t->set) g_vk.vkFreeDescriptorSets(r->device, r->pipeline.dset_pool, 1, &t->set);
    if (t->view) g_vk.vkDestroyImageView(r->device, t->view, nullptr);
    if (t->image) g_vk.vkDestroyImage(r->device, t->image, nullptr);
    if (t->mem) g_vk.vkFreeMemory(r->device, t->mem, nullptr);
    *t = Test_Texture{};
}

}  // namespace vitral::test
