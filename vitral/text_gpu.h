// The text state of the renderer and the GPU side of the glyph-atlas back
// end: one 8-bit coverage atlas on the CPU (kept by the glyph-atlas layer)
// mirrored in one R8 texture that the targets' default descriptor sets
// sample. The texture is also the text engine's first coverage page, so it
// exists whichever back end draws.
//
// Contract of the R8 textures made here: a new image is cleared to zero
// and left in SHADER_READ_ONLY_OPTIMAL, so every upload starts from that
// layout and a partial upload never exposes undefined texels.
#pragma once

#include <cstdint>
#include <vulkan/vulkan.h>

#include "base/span.h"
#include "vitral/types.h"

namespace vitral {

namespace fons {
struct Context;
}
struct Renderer;
struct Text_Lettra;

inline constexpr uint32_t ATLAS_START_SIZE = 1024;  // atlas width and height at start-up
inline constexpr Font FONT_NONE = -1;                // a font that failed to load

struct Text {
    fons::Context* fs = nullptr;             // glyph-atlas context: fonts, CPU atlas, callbacks
    Font default_font = 0;                   // the four Inter faces: engine handles 0..3
    Font bold_font = 0;                      // with the text engine, else the
    Font italic_font = 0;                    // glyph-atlas handles of the same faces
    Font bold_italic_font = 0;
    VkImage atlas_image = VK_NULL_HANDLE;    // R8 texture mirroring the CPU atlas
    VkDeviceMemory atlas_mem = VK_NULL_HANDLE;
    VkImageView atlas_view = VK_NULL_HANDLE;
    uint32_t atlas_w = 0, atlas_h = 0;       // texture size
    bool needs_rebuild = false;              // the CPU atlas was resized
    float dirty_rect[4] = {0, 0, 0, 0};      // x0, y0, x1, y1 changed since the last upload
    bool has_dirty = false;
    Text_Lettra* lettra_state = nullptr;     // null: this back end draws all text
    Font default_emoji_font = FONT_NONE;     // the colour emoji face
    bool default_emoji_font_loaded = false;  // loading was attempted
    Renderer* renderer = nullptr;            // for the atlas callbacks
    uint32_t fs_w = 0, fs_h = 0;             // CPU atlas size as last reported by its callbacks
};

// Start-up of the text state (context, texture, built-in faces, first
// upload, the text engine's state, emoji face). False after a failure whose lines were printed,
// ending with "vitral: text init failed".
[[nodiscard]] bool text_init(Text* text, Renderer* r);
// The colour emoji face, once: into the text engine when it is active
// (its handle the last engine font), else into the glyph-atlas back end;
// it heads the fallbacks of the default face. A face that does not load
// leaves default_emoji_font at FONT_NONE.
void text_load_emoji(Text* text, Renderer* r);
// Releases the text engine's page textures and state, then the texture and
// the glyph-atlas state.
void text_destroy(Text* text, Renderer* r);

// Makes a new atlas_w x atlas_h R8 texture (cleared, shader-read layout).
// On success the previous texture is released once no frame in flight can
// still sample it; on failure the previous texture stays in place. Failures
// print "vitral: CreateImage (atlas): %v", "vitral: AllocateMemory (atlas):
// %v" or "vitral: CreateImageView (atlas): %v".
[[nodiscard]] bool text_create_gpu_image(Text* text, Renderer* r);

// A cleared R8 texture in SHADER_READ_ONLY_OPTIMAL; `what` names it in the
// failure lines ("atlas"). Outputs are null on failure.
[[nodiscard]] bool vk_create_r8_texture(Renderer* r, uint32_t w, uint32_t h, const char* what, VkImage* image,
                          VkDeviceMemory* mem, VkImageView* view);

// Copies the w x h block at (x, y) of an 8-bit CPU atlas whose rows are
// row_stride bytes apart into the same place of `image` and waits for the
// queue to go idle. The image is in SHADER_READ_ONLY_OPTIMAL before and
// after. False (nothing copied) when the block does not lie inside the
// pixels or a Vulkan step fails.
[[nodiscard]] bool vk_upload_r8_region(Renderer* r, VkImage image, uint32_t x, uint32_t y, uint32_t w,
                         uint32_t h, base::Bytes pixels, uint32_t row_stride);

// The glyph-atlas layer's callbacks.
void text_on_resize(Text* text);
void text_on_update(Text* text, const float rect[4]);

// End-of-frame upload of the active back end (rebuild after a resize, else
// the dirty rectangle).
void text_upload(Text* text, Renderer* r);

// With the text engine: appends fallback to its one global chain (base is
// not used). Otherwise appends fallback to base's own fallback list. A
// handle that names no loaded font is ignored.
void font_add_fallback(Renderer* r, Font base, Font fallback);

}  // namespace vitral
