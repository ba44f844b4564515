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
#include "vitral/text_lettra.h"
#include "vitral/vk.h"
#include "vitral/vk_image.h"

namespace vitral {

// Builds in steps: image, view, then a one-shot clear. A failure after the image exists hands
// everything made so far to vk_free_image, so the caller has nothing to release. The view is
// nulled first because vk_make_image is not given it, and a failure there would otherwise leave
// the caller's variable unset.
bool vk_create_r8_texture(Renderer* r, uint32_t w, uint32_t h, const char* what, VkImage* image,
                          VkDeviceMemory* mem, VkImageView* view) {
    *view = VK_NULL_HANDLE;
    // TRANSFER_DST serves both the clear below and the later copies; SAMPLED lets the shaders read
    // the texture.
    if (!vk_make_image(r, VK_FORMAT_R8_UNORM, w, h, 1,
                       VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, what, image, mem))
        return false;
    if (!vk_make_view(r, *image, VK_FORMAT_R8_UNORM, 1, what, view)) {
        vk_free_image(r, image, mem, view);
        return false;
    }
    // Cleared once, so that no upload ever starts from undefined texels.
    VkCommandBuffer cb;
    if (!vk_one_shot_begin(r, &cb)) {
        vk_free_image(r, image, mem, view);
        return false;
    }
    // The clear needs the transfer layout, which a new image is not in yet. The second barrier
    // then leaves the image in the sampled layout that vk_upload_r8_region's first barrier starts
    // from.
    vk_image_barrier(cb, *image, 1, UPLOAD_FROM_UNDEFINED);
    VkClearColorValue zero{};
    VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    g_vk.vkCmdClearColorImage(cb, *image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1, &range);
    vk_image_barrier(cb, *image, 1, UPLOAD_TO_SAMPLED);
    if (!vk_one_shot_end(r, cb)) {
        vk_free_image(r, image, mem, view);
        return false;
    }
    return true;
}

// The size comes from atlas_w and atlas_h, so callers set those first. The new handles stay in
// locals until creation has succeeded, which keeps a failure from disturbing the texture in use.
// At start-up there are no old handles, so the wait and the set rewrite are skipped.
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
        // This call gets only the renderer, so the new handles are stored before it. It also comes
        // before the release, or the sets would still name a destroyed view.
        targets_write_atlas_set(r);
        vk_free_image(r, &old_image, &old_mem, &old_view);
    }
    return true;
}

bool vk_upload_r8_region(Renderer* r, VkImage image, uint32_t x, uint32_t y, uint32_t w,
                         uint32_t h, base::Bytes pixels, uint32_t row_stride) {
    // Rejecting h == 0 here also keeps y + h - 1 below from wrapping when y is 0.
    if (w == 0 || h == 0 || !image) return false;
    // The block must lie inside the CPU atlas.
    if ((uint64_t)x + w > row_stride) return false;
    // One past the last byte read, in 64 bits so that large values cannot wrap. With row_stride
    // 1024 and a 5 x 3 block at (10, 2) it is 4 * 1024 + 15 = 4111, which pixels must reach.
    uint64_t last = ((uint64_t)y + h - 1) * row_stride + x + w;
    if (last > pixels.size()) return false;

    // The staging rows are packed w bytes apart instead of row_stride, so the 5 x 3 block takes 15
    // bytes.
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
        // For that block, row 1 reads bytes 3082 to 3086 of the atlas and lands at staging bytes 5
        // to 9.
        base::Bytes src = pixels.slice(((uint64_t)y + row) * row_stride + x,
                                       ((uint64_t)y + row) * row_stride + x + w);
        memcpy(dst + (uint64_t)row * w, src.data(), w);
    }
    g_vk.vkUnmapMemory(r->device, staging_mem);

    VkCommandBuffer cb;
    bool ok = vk_one_shot_begin(r, &cb);
    if (ok) {
        // Frames already submitted may still sample the texture.
        vk_image_barrier(cb, image, 1, UPLOAD_FROM_SAMPLED);
        vk_copy_to_image(cb, staging, image, 0, x, y, w, h);
        vk_image_barrier(cb, image, 1, UPLOAD_TO_SAMPLED);
        ok = vk_one_shot_end(r, cb);
    }
    // Reached also when recording could not begin. After a submission the buffer may go now
    // because the one-shot end has waited for the queue.
    vk_free_buffer(r, &staging, &staging_mem);
    return ok;
}

// Only sets a flag, since this can run in the middle of a frame; text_upload makes the new texture
// later.
void text_on_resize(Text* text) { text->needs_rebuild = true; }

// Grows one bounding box: {10, 20, 30, 40} followed by {25, 5, 50, 35} gives {10, 5, 50, 40}. The
// first rectangle after an upload is copied instead of merged, because dirty_rect still holds the
// old box.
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


// Growing from 1024 to 2048 scales the emitted coordinates by 0.5: a u of 0.5 becomes 0.25, which
// is still texel 512. The rescale needs the old fs_w and fs_h, so it runs before they are
// overwritten.
static void fons_resize_cb(void* user, int w, int h) {
    auto* text = static_cast<Text*>(user);
    Renderer* r = text->renderer;
    // Glyph quads already emitted this frame carry coordinates for the old
    // size; the old pixels keep their place in the grown atlas.
    if (r && r->cur && r->cur->frame_valid && !text->lettra_state && w > 0 && h > 0 &&
        text->fs_w > 0 && text->fs_h > 0 && ((uint32_t)w != text->fs_w || (uint32_t)h != text->fs_h))
        batch_rescale_atlas_uv(r, (float)text->fs_w / (float)w, (float)text->fs_h / (float)h);
    // These sizes follow the CPU atlas at once, while atlas_w and atlas_h keep the texture's size
    // until text_upload rebuilds it. A second growth in the same frame is therefore scaled from
    // the first one's result.
    if (w > 0 && h > 0) {
        text->fs_w = (uint32_t)w;
        text->fs_h = (uint32_t)h;
    }
    text_on_resize(text);
}

// The pixels passed in are not kept; the upload fetches them from the context, so several updates
// in a frame share one copy.
static void fons_update_cb(void* user, const int rect[4], const uint8_t* data) {
    (void)data;
    const float f[4] = {(float)rect[0], (float)rect[1], (float)rect[2], (float)rect[3]};
    text_on_update(static_cast<Text*>(user), f);
}

// The whole CPU atlas into the texture.
[[nodiscard]] static bool upload_whole_atlas(Text* text, Renderer* r) {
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
    base::startup_mark("text: atlas texture");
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
    base::startup_mark("text: fontstash faces");
    if (!upload_whole_atlas(text, r)) {
        base::vitral_log("text init failed");
        return false;
    }
    base::startup_mark("text: atlas upload");
    // What the faces rasterised so far is in the texture now.
    // Only clears the dirty rectangle: the whole atlas is uploaded already.
    int dirty[4];
    (void)fons::validate_texture(text->fs, dirty);
    text->has_dirty = false;
    // The text engine takes over when it starts; otherwise it has printed
    // its fallback lines and the glyph-atlas handles stay in the face fields.
    (void)text_init_lettra(text);
    base::startup_mark("text: engine faces");
    text_load_emoji(text, r);
    base::startup_mark("text: emoji face");
    return true;
}

void text_load_emoji(Text* text, Renderer* r) {
    // The flag records the attempt, not its success, so a face that failed is not tried again.
    if (text->default_emoji_font_loaded) return;
    Font h = FONT_NONE;
    if (Text_Lettra* s = text->lettra_state) {
        // The engine appends fonts, so the new handle is the last index: after the four built-in
        // faces the list holds five and the handle is 4.
        if (text_lettra_add_font(s, font_twemoji())) h = Font(s->fonts.len) - 1;
    } else if (text->fs) {
        h = fons::add_font_mem(text->fs, "twemoji", font_twemoji());
    }
    text->default_emoji_font_loaded = true;
    text->default_emoji_font = h >= 0 ? h : FONT_NONE;
    if (h >= 0) font_add_fallback(r, text->default_font, h);
}

// The engine's page textures are released first, while the state that lists them still exists.
// Vulkan objects are freed only if there is a device, the CPU side in either case.
void text_destroy(Text* text, Renderer* r) {
    if (text->lettra_state) {
        text_lettra_release_pages(text->lettra_state, r);
        text_lettra_free(text->lettra_state);
        text->lettra_state = nullptr;
    }
    if (r->device) vk_free_image(r, &text->atlas_image, &text->atlas_mem, &text->atlas_view);
    if (text->fs) fons::destroy(text->fs);
    text->fs = nullptr;
    text->renderer = nullptr;
}

void text_upload(Text* text, Renderer* r) {
    // With the text engine active its pages are uploaded instead; the
    // glyph-atlas layer draws nothing then.
    if (text->lettra_state) {
        text_upload_dirty_lettra(text->lettra_state, r);
        return;
    }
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
        // A failed upload has printed its Vulkan call; the new texture then
        // keeps its cleared texels until the glyphs in them change again.
        (void)upload_whole_atlas(text, r);
        // Only clears the dirty rectangle: the whole atlas went up just now.
        int dirty[4];
        (void)fons::validate_texture(text->fs, dirty);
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
    // A failed upload has printed its Vulkan call; those texels stay as they
    // were, and the next change of the region uploads it again.
    (void)vk_upload_r8_region(r, text->atlas_image, (uint32_t)x0, (uint32_t)y0, (uint32_t)(x1 - x0),
                              (uint32_t)(y1 - y0), base::Bytes(px, (size_t)w * (size_t)h), (uint32_t)w);
}

void font_add_fallback(Renderer* r, Font base, Font fallback) {
    // The text engine keeps one global chain for every face.
    if (r->text.lettra_state) {
        text_lettra_add_fallback(r->text.lettra_state, fallback);
        return;
    }
    if (!r->text.fs || base < 0 || fallback < 0 || base > INT32_MAX || fallback > INT32_MAX) return;
    // False for a full fallback list or an unknown font: the face draws
    // without this fallback.
    (void)fons::add_fallback(r->text.fs, (int)base, (int)fallback);
}

}  // namespace vitral
