// The toolkit's side of the text engine: the loaded engine fonts (a toolkit
// font handle indexes them), the one global fallback chain, the font stacks
// handed to paragraph layout, the glyph cache from (font, glyph, quarter-
// pixel size, quarter-pixel phase) to a place in the glyph atlas, the GPU
// textures of the atlas pages and the upload of their changed regions.
//
// Contract: the state owns the engine's Font records, the shaping cache,
// the atlas and its own lists; font bytes are borrowed and must outlive it.
// Everything but the page textures works without a GPU, so measuring and
// drawing into a CPU-side batch can run in tests over a bare state. Coverage
// page 0 lives in the glyph-atlas texture (Text.atlas_image); pages 1 and up
// get R8 textures of their own, colour pages are image-cache entries. Page
// textures are Vulkan objects of the renderer's device: shut-down releases
// them (text_lettra_release_pages) before the state is freed.
#pragma once

#include <cstdint>
#include <vulkan/vulkan.h>

#include "base/alloc.h"
#include "base/span.h"
#include "lettra/cache.h"
#include "lettra/lettra.h"
#include "lettra/raster/atlas.h"
#include "vitral/list.h"
#include "vitral/types.h"

namespace vitral {

struct Renderer;
struct Text;
struct Image_Entry;

inline constexpr int64_t LETTRA_CACHE_CAPACITY = 4096;  // shaped runs kept
inline constexpr float COLOR_GLYPH_ADVANCE = 1.15f;      // widening of colour glyphs

// One cached glyph: the engine font, the glyph, the em size in device
// pixels times 4 (truncated: sizes within one quarter pixel share glyphs,
// rasterised at the size first seen) and the horizontal phase 0..3.
struct Glyph_Key {
    const lettra::Font* font = nullptr;
    uint16_t gid = 0;
    uint32_t size_q = 0;
    uint8_t subpx = 0;
};

// The texture of one coverage page beyond page 0. A null image: none yet.
struct Lettra_Alpha_Page {
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
    VkDescriptorSet dset = VK_NULL_HANDLE;  // samples view; from the pipeline's pool
    uint32_t w = 0, h = 0;                  // the page size
};

struct Glyph_Map;  // Glyph_Key -> raster::Atlas_Slot, never evicted

inline constexpr size_t GLYPH_FRONT_SIZE = 1024;  // entries of the front table, a power of two

// One entry of the front table: a copy of a slot the glyph cache holds.
struct Glyph_Front_Entry {
    const lettra::Font* font = nullptr;  // null: an empty entry
    uint32_t size_q = 0;
    uint16_t gid = 0;
    uint8_t subpx = 0;
    raster::Atlas_Slot slot;
};

struct Text_Lettra {
    lettra::Cache cache;                          // shaped runs, LETTRA_CACHE_CAPACITY
    raster::Atlas atlas;                          // pages of the glyph-atlas texture's size
    List<lettra::Font*> fonts;                    // every registered font; a handle indexes it
    List<Font> fallback_chain;                    // the one chain for all faces, in order
    Glyph_Map* glyph_cache = nullptr;             // every glyph rasterised so far
    List<bool> color_atlas_registered;            // entry n: colour page n is in the image cache
    List<const lettra::Font*> stack_buf;          // storage of the last text_lettra_stack
    Font stack_face = -1;                         // the face stack_buf was built for; -1: none
    uint32_t stack_chain_len = 0;                 // fallback_chain.len when it was built
    List<Lettra_Alpha_Page> alpha_pages;          // entry i: the texture of coverage page i + 1
    // Direct-mapped copies of the glyph cache's slots, indexed by
    // glyph_front_index: most glyphs of a frame are found with one compare
    // and no hashing. Only slots the glyph cache holds are copied here.
    Glyph_Front_Entry glyph_front[GLYPH_FRONT_SIZE];
    raster::Atlas_Slot unremembered;  // the last glyph drawn that the glyph cache could not keep
};

// Test hook: when set, the bytes of built-in face `face` (0..3: regular,
// bold, italic, bold italic) that the engine loads are what it returns, so
// a test can hand the engine a damaged copy and watch the fallback.
using Builtin_Face_Hook = base::Bytes (*)(int face, base::Bytes bytes);
extern Builtin_Face_Hook g_lettra_builtin_face_hook;
// Test hook: when its alloc is set, the shaping cache and the glyph atlas
// take their memory from it instead of the heap, so a test can make their
// start-up fail.
extern base::Allocator g_lettra_memory_hook;

// Creates the state over text->atlas_w x atlas_h pages and loads the four
// built-in Inter faces as handles 0..3. On success the face fields of text
// become 0..3 and text->lettra_state is set; when a face does not load, or
// the shaping cache, the atlas or the lists cannot be allocated, the two
// fallback lines are printed, the state is freed and lettra_state stays
// null. Needs no GPU.
[[nodiscard]] bool text_init_lettra(Text* text);

// Registers one font over borrowed bytes; its handle is then
// fonts.len - 1. False keeps nothing.
[[nodiscard]] bool text_lettra_add_font(Text_Lettra* s, base::Bytes data);
// Appends a registered handle to the global chain (even when it is already
// there); other handles are ignored.
void text_lettra_add_fallback(Text_Lettra* s, Font fallback);
// The face (handle 0..fonts.len - 1, else face 0) followed by the whole
// chain; valid until the next call. Empty without fonts.
base::Span<const lettra::Font* const> text_lettra_stack(Text_Lettra* s, Font face);

// The glyph cache: the slot stored under key, else the glyph rasterised at
// em size `em` and stored (an all-zero slot too: nothing to draw). False
// (nothing stored, tried again next time) when rasterising failed.
[[nodiscard]] bool text_lettra_get_slot(Text_Lettra* s, const Glyph_Key& key, float em, raster::Atlas_Slot* out);

// The entry of the front table that key would occupy: glyphs of one font
// and size fall on neighbouring entries, four phases each.
inline size_t glyph_front_index(const Glyph_Key& k) {
    const uint32_t salt = uint32_t(reinterpret_cast<uintptr_t>(k.font) >> 4) * 0x9E3779B1u +
                          k.size_q * 0x85EBCA77u;
    return ((uint32_t(k.gid) << 2 | k.subpx) + (salt >> 16)) & (GLYPH_FRONT_SIZE - 1);
}

// text_lettra_get_slot's lookup through the front table, for the glyph
// loop of draw_text: the slot (valid until the next lookup), or null where
// text_lettra_get_slot gives false.
const raster::Atlas_Slot* text_lettra_slot_miss(Text_Lettra* s, const Glyph_Key& key, float em);
inline const raster::Atlas_Slot* text_lettra_slot(Text_Lettra* s, const Glyph_Key& key, float em) {
    const Glyph_Front_Entry& e = base::Span<Glyph_Front_Entry>(s->glyph_front)[glyph_front_index(key)];
    if (key.font && e.font == key.font && e.gid == key.gid && e.size_q == key.size_q &&
        e.subpx == key.subpx)
        return &e.slot;
    return text_lettra_slot_miss(s, key, em);
}

// Inspection without rasterising: the slot stored under key (false when
// none), and the number of glyphs cached.
[[nodiscard]] bool text_lettra_find_slot(const Text_Lettra* s, const Glyph_Key& key, raster::Atlas_Slot* out);
size_t text_lettra_glyph_count(const Text_Lettra* s);

// Test hook: when set, draw_text reports every glyph it places through the
// engine: the font, the glyph, the pen where the glyph's origin lies (device
// pixels, y down, offsets applied) and its cache key.
using Glyph_Trace_Hook = void (*)(const lettra::Font* font, uint16_t gid, float x, float y,
                                  const Glyph_Key& key);
extern Glyph_Trace_Hook g_lettra_glyph_trace_hook;

// Whether glyph gid of font has a colour base record (it draws as a colour
// image and advances COLOR_GLYPH_ADVANCE times further). Asked for every
// glyph measured or drawn: fonts without colour tables answer inline.
bool text_lettra_colr_has_base(const lettra::Font* font, uint16_t gid);
inline bool text_lettra_is_color_glyph(const lettra::Font* font, uint16_t gid) {
    return font && font->_has_colr && text_lettra_colr_has_base(font, gid);
}

// "vitral://lettra-color-atlas/<page>" in scratch memory.
base::Str text_lettra_color_key(int64_t page);
// The image-cache entry of colour page `page`, registering the page's
// pixels first when it is not (or no longer) there; null when that fails.
Image_Entry* text_lettra_ensure_color_atlas(Text_Lettra* s, Renderer* r, uint32_t page);
// The texture of coverage page `page` >= 1, made on first use; null for
// page 0, a page the atlas does not have, or a Vulkan failure (printed;
// the next call tries again).
Lettra_Alpha_Page* text_lettra_ensure_alpha_page(Text_Lettra* s, Renderer* r, uint32_t page);
// End of frame: the dirty regions of every page into their textures.
void text_upload_dirty_lettra(Text_Lettra* s, Renderer* r);

// Releases the page textures (views, images, memory; the sets go with the
// pipeline's pool). The device must be idle.
void text_lettra_release_pages(Text_Lettra* s, Renderer* r);
// Frees the state and everything it owns; null does nothing.
void text_lettra_free(Text_Lettra* s);

}  // namespace vitral
