// The text state's start-up and the GPU side of the glyph-atlas back end:
// the R8 atlas texture, its uploads, the atlas callbacks and the end-of-
// frame upload (a rebuild after the atlas grew, else the dirty rectangle).
#include "vitral/text_gpu.h"

#include <cmath>
#include <cstring>

#include "base/diag.h"
#include "vitral/clip.h"
#include "vitral/renderer.h"
#include "vitral/fonts.h"
#include "vitral/fontstash.h"
#include "vitral/vk.h"

namespace vitral {

static void layout_barrier(VkCommandBuffer cb, VkImage image, VkImageLayout from, VkImageLayout to,
                           VkAccessFlags src_access, VkAccessFlags dst_access,
                           VkPipelineStageFlags src_stage, VkPipelineStageFlags dst_stage) {
    VkImageMemoryBarrier b{};
    b.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    b.srcAccessMask = src_access;
    b.dstAccessMask = dst_access;
    b.oldLayout = from;
    b.newLayout = to;
    b.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = image;
    b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    g_vk.vkCmdPipelineBarrier(cb, src_stage, dst_stage, 0, 0, nullptr, 0, nullptr, 1, &b);
}

static void destroy_texture(Renderer* r, VkImage* image, VkDeviceMemory* mem, VkImageView* view) {
    if (*view) g_vk.vkDestroyImageView(r->device, *view, nullptr);
    if (*image) g_vk.vkDestroyImage(r->device, *image, nullptr);
    if (*mem) g_vk.vkFreeMemory(r->device, *mem, nullptr);
    *view = VK_NULL_HANDLE;
    *image = VK_NULL_HANDLE;
    *mem = VK_NULL_HANDLE;
}

bool vk_create_r8_texture(Renderer* r, uint32_t w, uint32_t h, const char* what, VkImage* image,
                          VkDeviceMemory* mem, VkImageView* view) {
    *image = VK_NULL_HANDLE;
    *mem = VK_NULL_HANDLE;
    *view = VK_NULL_HANDLE;
    VkImageCreateInfo ii{};
    ii.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    ii.imageType = VK_IMAGE_TYPE_2D;
    ii.format = VK_FORMAT_R8_UNORM;
    ii.extent = {w, h, 1};
    ii.mipLevels = 1;
    ii.arrayLayers = 1;
    ii.samples = VK_SAMPLE_COUNT_1_BIT;
    ii.tiling = VK_IMAGE_TILING_OPTIMAL;
    ii.usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    ii.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    ii.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    VkResult res = g_vk.vkCreateImage(r->device, &ii, nullptr, image);
    if (res != VK_SUCCESS) {
        base::vitral_log("CreateImage (%s): %s", what, vk_result_name(res));
        *image = VK_NULL_HANDLE;
        return false;
    }
    VkMemoryRequirements req;
    g_vk.vkGetImageMemoryRequirements(r->device, *image, &req);
    uint32_t type = 0;
    if (!vk_find_mem_type(r, req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, &type)) {
        destroy_texture(r, image, mem, view);
        return false;
    }
    VkMemoryAllocateInfo ai{};
    ai.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    ai.allocationSize = req.size;
    ai.memoryTypeIndex = type;
    res = g_vk.vkAllocateMemory(r->device, &ai, nullptr, mem);
    if (res != VK_SUCCESS) {
        base::vitral_log("AllocateMemory (%s): %s", what, vk_result_name(res));
        *mem = VK_NULL_HANDLE;
        destroy_texture(r, image, mem, view);
        return false;
    }
    res = g_vk.vkBindImageMemory(r->device, *image, *mem, 0);
    if (res != VK_SUCCESS) {
        base::vitral_log("BindImageMemory (%s): %s", what, vk_result_name(res));
        destroy_texture(r, image, mem, view);
        return false;
    }
    VkImageViewCreateInfo vi{};
    vi.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    vi.image = *image;
    vi.viewType = VK_IMAGE_VIEW_TYPE_2D;
    vi.format = VK_FORMAT_R8_UNORM;
    vi.components = {VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY,
                     VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY};
    vi.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    res = g_vk.vkCreateImageView(r->device, &vi, nullptr, view);
    if (res != VK_SUCCESS) {
        base::vitral_log("CreateImageView (%s): %s", what, vk_result_name(res));
        *view = VK_NULL_HANDLE;
        destroy_texture(r, image, mem, view);
        return false;
    }
    // Cleared once, so that no upload ever starts from undefined texels.
    VkCommandBuffer cb;
    if (!vk_one_shot_begin(r, &cb)) {
        destroy_texture(r, image, mem, view);
        return false;
    }
    layout_barrier(cb, *image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0,
                   VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                   VK_PIPELINE_STAGE_TRANSFER_BIT);
    VkClearColorValue zero{};
    VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    g_vk.vkCmdClearColorImage(cb, *image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1, &range);
    layout_barrier(cb, *image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                   VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT,
                   VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                   VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
    if (!vk_one_shot_end(r, cb)) {
        destroy_texture(r, image, mem, view);
        return false;
    }
    return true;
}

bool text_create_gpu_image(Text* text, Renderer* r) {
    VkImage image;
    VkDeviceMemory mem;
    VkImageView view;
    if (!vk_create_r8_texture(r, text->atlas_w, text->atlas_h, "atlas", &image, &mem, &view))
        return false;
    VkImage old_image = text->atlas_image;
    VkDeviceMemory old_mem = text->atlas_mem;
    VkImageView old_view = text->atlas_view;
    text->atlas_image = image;
    text->atlas_mem = mem;
    text->atlas_view = view;
    if (old_image || old_view || old_mem) {
        // Frames in flight still sample the old texture through the default
        // sets, which may not be rewritten while they are in use either.
        g_vk.vkDeviceWaitIdle(r->device);
        targets_write_atlas_set(r);
        destroy_texture(r, &old_image, &old_mem, &old_view);
    }
    return true;
}

bool vk_upload_r8_region(Renderer* r, VkImage image, uint32_t x, uint32_t y, uint32_t w,
                         uint32_t h, base::Bytes pixels, uint32_t row_stride) {
    if (w == 0 || h == 0 || !image) return false;
    // The block must lie inside the CPU atlas.
    if ((uint64_t)x + w > row_stride) return false;
    uint64_t last = ((uint64_t)y + h - 1) * row_stride + x + w;
    if (last > pixels.size()) return false;

    uint64_t bytes = (uint64_t)w * h;
    VkBuffer staging;
    VkDeviceMemory staging_mem;
    if (!vk_make_buffer(r, bytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, &staging, &staging_mem))
        return false;
    void* p = nullptr;
    VkResult res = g_vk.vkMapMemory(r->device, staging_mem, 0, bytes, 0, &p);
    if (res != VK_SUCCESS) {
        base::vitral_log("MapMemory (upload): %s", vk_result_name(res));
        vk_free_buffer(r, &staging, &staging_mem);
        return false;
    }
    auto* dst = static_cast<uint8_t*>(p);
    for (uint32_t row = 0; row < h; row++) {
        base::Bytes src = pixels.slice(((uint64_t)y + row) * row_stride + x,
                                       ((uint64_t)y + row) * row_stride + x + w);
        memcpy(dst + (uint64_t)row * w, src.data(), w);
    }
    g_vk.vkUnmapMemory(r->device, staging_mem);

    VkCommandBuffer cb;
    bool ok = vk_one_shot_begin(r, &cb);
    if (ok) {
        // Ordered after the fragment-shader reads of frames already
        // submitted, which may still sample the texture.
        layout_barrier(cb, image, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                       VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_ACCESS_SHADER_READ_BIT,
                       VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
                       VK_PIPELINE_STAGE_TRANSFER_BIT);
        VkBufferImageCopy region{};
        region.bufferOffset = 0;
        region.bufferRowLength = 0;
        region.bufferImageHeight = 0;
        region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.imageOffset = {(int32_t)x, (int32_t)y, 0};
        region.imageExtent = {w, h, 1};
        g_vk.vkCmdCopyBufferToImage(cb, staging, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1,
                                    &region);
        layout_barrier(cb, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                       VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT,
                       VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                       VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
        ok = vk_one_shot_end(r, cb);
    }
    vk_free_buffer(r, &staging, &staging_mem);
    return ok;
}

void text_on_resize(Text* text) { text->needs_rebuild = true; }

void text_on_update(Text* text, const float rect[4]) {
    if (!text->has_dirty) {
        for (int i = 0; i < 4; i++) text->dirty_rect[i] = rect[i];
        text->has_dirty = true;
        return;
    }
    text->dirty_rect[0] = std::fmin(text->dirty_rect[0], rect[0]);
    text->dirty_rect[1] = std::fmin(text->dirty_rect[1], rect[1]);
    text->dirty_rect[2] = std::fmax(text->dirty_rect[2], rect[2]);
    text->dirty_rect[3] = std::fmax(text->dirty_rect[3], rect[3]);
}


static void fons_resize_cb(void* user, int w, int h) {
    auto* text = static_cast<Text*>(user);
    Renderer* r = text->renderer;
    // Glyph quads already emitted this frame carry coordinates for the old
    // size; the old pixels keep their place in the grown atlas.
    if (r && r->cur && r->cur->frame_valid && !text->lettra_state && w > 0 && h > 0 &&
        text->fs_w > 0 && text->fs_h > 0 && ((uint32_t)w != text->fs_w || (uint32_t)h != text->fs_h))
        batch_rescale_atlas_uv(r, (float)text->fs_w / (float)w, (float)text->fs_h / (float)h);
    if (w > 0 && h > 0) {
        text->fs_w = (uint32_t)w;
        text->fs_h = (uint32_t)h;
    }
    text_on_resize(text);
}

static void fons_update_cb(void* user, const int rect[4], const uint8_t* data) {
    (void)data;
    const float f[4] = {(float)rect[0], (float)rect[1], (float)rect[2], (float)rect[3]};
    text_on_update(static_cast<Text*>(user), f);
}

// The whole CPU atlas into the texture.
static bool upload_whole_atlas(Text* text, Renderer* r) {
    int w = 0, h = 0;
    const uint8_t* px = fons::texture_data(text->fs, &w, &h);
    if (!px || w <= 0 || h <= 0) return false;
    if ((uint32_t)w != text->atlas_w || (uint32_t)h != text->atlas_h) return false;
    return vk_upload_r8_region(r, text->atlas_image, 0, 0, (uint32_t)w, (uint32_t)h,
                               base::Bytes(px, (size_t)w * (size_t)h), (uint32_t)w);
}


bool text_init(Text* text, Renderer* r) {
    text->renderer = r;
    text->atlas_w = text->atlas_h = ATLAS_START_SIZE;
    text->fs_w = text->fs_h = ATLAS_START_SIZE;
    fons::Params params{};
    params.width = (int)ATLAS_START_SIZE;
    params.height = (int)ATLAS_START_SIZE;
    params.user = text;
    params.on_resize = fons_resize_cb;
    params.on_update = fons_update_cb;
    text->fs = fons::create(params);
    if (!text->fs) {
        base::vitral_log("fontstash init failed");
        base::vitral_log("text init failed");
        return false;
    }
    if (!text_create_gpu_image(text, r)) {
        base::vitral_log("text init failed");
        return false;
    }
    struct Face {
        const char* name;
        base::Bytes (*bytes)();
        const char* failure;
        Font* handle;
    };
    const Face faces[4] = {
        {"inter", font_inter_regular, "failed to load embedded Inter font", &text->default_font},
        {"inter-bold", font_inter_bold, "failed to load embedded Inter Bold", &text->bold_font},
        {"inter-italic", font_inter_italic, "failed to load embedded Inter Italic", &text->italic_font},
        {"inter-bold-italic", font_inter_bold_italic, "failed to load embedded Inter Bold Italic",
         &text->bold_italic_font},
    };
    for (const Face& f : faces) {
        int h = fons::add_font_mem(text->fs, f.name, f.bytes());
        if (h < 0) {
            base::vitral_log("%s", f.failure);
            base::vitral_log("text init failed");
            return false;
        }
        *f.handle = (Font)h;
    }
    if (!upload_whole_atlas(text, r)) {
        base::vitral_log("text init failed");
        return false;
    }
    // What the faces rasterised so far is in the texture now.
    int dirty[4];
    fons::validate_texture(text->fs, dirty);
    text->has_dirty = false;
    if (!text->default_emoji_font_loaded) {
        int h = fons::add_font_mem(text->fs, "twemoji", font_twemoji());
        text->default_emoji_font_loaded = true;
        text->default_emoji_font = h >= 0 ? (Font)h : FONT_NONE;
        if (h >= 0) font_add_fallback(r, text->default_font, (Font)h);
    }
    return true;
}

void text_destroy(Text* text, Renderer* r) {
    if (r->device) destroy_texture(r, &text->atlas_image, &text->atlas_mem, &text->atlas_view);
    if (text->fs) fons::destroy(text->fs);
    text->fs = nullptr;
    text->renderer = nullptr;
}

void text_upload(Text* text, Renderer* r) {
    // With the text engine active its own pages are uploaded instead.
    if (text->lettra_state) return;
    if (!text->fs) return;
    if (text->needs_rebuild) {
        int w = 0, h = 0;
        fons::texture_data(text->fs, &w, &h);
        if (w <= 0 || h <= 0) return;
        uint32_t old_w = text->atlas_w, old_h = text->atlas_h;
        text->atlas_w = (uint32_t)w;
        text->atlas_h = (uint32_t)h;
        if (!text_create_gpu_image(text, r)) {
            // The old texture stays, with the size it has.
            text->atlas_w = old_w;
            text->atlas_h = old_h;
            return;
        }
        upload_whole_atlas(text, r);
        int dirty[4];
        fons::validate_texture(text->fs, dirty);
        text->needs_rebuild = false;
        text->has_dirty = false;
        return;
    }
    int d[4];
    if (fons::validate_texture(text->fs, d) && d[0] < d[2] && d[1] < d[3]) {
        const float f[4] = {(float)d[0], (float)d[1], (float)d[2], (float)d[3]};
        text_on_update(text, f);
    }
    if (!text->has_dirty) return;
    text->has_dirty = false;
    int64_t x0 = trunc_i32(text->dirty_rect[0]), y0 = trunc_i32(text->dirty_rect[1]);
    int64_t x1 = trunc_i32(text->dirty_rect[2]), y1 = trunc_i32(text->dirty_rect[3]);
    if (x0 < 0) x0 = 0;
    if (y0 < 0) y0 = 0;
    if (x1 > (int64_t)text->atlas_w) x1 = text->atlas_w;
    if (y1 > (int64_t)text->atlas_h) y1 = text->atlas_h;
    if (x1 - x0 <= 0 || y1 - y0 <= 0) return;
    int w = 0, h = 0;
    const uint8_t* px = fons::texture_data(text->fs, &w, &h);
    if (!px || (uint32_t)w != text->atlas_w || (uint32_t)h != text->atlas_h) return;
    vk_upload_r8_region(r, text->atlas_image, (uint32_t)x0, (uint32_t)y0, (uint32_t)(x1 - x0),
                        (uint32_t)(y1 - y0), base::Bytes(px, (size_t)w * (size_t)h), (uint32_t)w);
}

void font_add_fallback(Renderer* r, Font base, Font fallback) {
    // The text engine keeps one global chain of its own.
    if (r->text.lettra_state) return;
    if (!r->text.fs || base > (Font)INT32_MAX || fallback > (Font)INT32_MAX) return;
    fons::add_fallback(r->text.fs, (int)base, (int)fallback);
}

}  // namespace vitral
