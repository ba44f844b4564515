// The text engine's state in the toolkit: start-up, font registration, the
// fallback chain and font stacks, the glyph cache, the page textures and
// their end-of-frame uploads, and release.
//
// Section index
//   glyph cache map
//   start-up, registration, stacks
//   glyph cache
//   colour pages
//   coverage pages
//   uploads
//   release
#include "vitral/text_lettra.h"

#include <cstdio>
#include <new>

#include "base/arena.h"
#include "base/diag.h"
#include "lettra/parse/colr.h"
#include "lettra/raster/glyph.h"
#include "vitral/fonts.h"
#include "vitral/image.h"
#include "vitral/renderer.h"
#include "vitral/text_gpu.h"
#include "vitral/vk.h"
#include "vitral/vk_image.h"

namespace vitral {

Builtin_Face_Hook g_lettra_builtin_face_hook = nullptr;
base::Allocator g_lettra_memory_hook{};
Glyph_Trace_Hook g_lettra_glyph_trace_hook = nullptr;

// ---- glyph cache map --------------------------------------------------------

namespace {

// Open addressing over a power-of-two array of keys, at most half full, each
// naming its slot in a dense list: the lookup runs for every glyph drawn,
// and probing touches keys only.
struct Glyph_Entry {
    Glyph_Key key;
    uint32_t slot;  // index into Glyph_Map.slots plus one; 0: an empty entry
};

constexpr uint32_t GLYPH_CACHE_START = 256;  // entries of a new glyph cache
constexpr uint32_t LIST_START = 4;           // room of the font and chain lists at start

// The splitmix64 finaliser over the fields packed into two words: every
// input bit reaches the low bits that pick the slot.
uint64_t mix64(uint64_t x) {
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

uint64_t glyph_hash(const Glyph_Key& k) {
    uint64_t fields = uint64_t(k.gid) | uint64_t(k.subpx) << 16 | uint64_t(k.size_q) << 24;
    return mix64(mix64(uint64_t(reinterpret_cast<uintptr_t>(k.font))) ^ fields);
}

bool key_eq(const Glyph_Key& a, const Glyph_Key& b) {
    return a.font == b.font && a.gid == b.gid && a.size_q == b.size_q && a.subpx == b.subpx;
}

}  // namespace

struct Glyph_Map {
    base::Span<Glyph_Entry> entries;  // heap; a power of two long
    List<raster::Atlas_Slot> slots;   // in insertion order
};

namespace {

const raster::Atlas_Slot* map_find(const Glyph_Map* m, const Glyph_Key& k) {
    if (!m || m->entries.empty()) return nullptr;
    size_t mask = m->entries.size() - 1;
    for (size_t i = glyph_hash(k) & mask;; i = (i + 1) & mask) {
        const Glyph_Entry& e = m->entries[i];
        if (e.slot == 0) return nullptr;
        if (key_eq(e.key, k)) return &m->slots[e.slot - 1];
    }
}

void map_place(base::Span<Glyph_Entry> entries, const Glyph_Entry& e) {
    size_t mask = entries.size() - 1;
    for (size_t i = glyph_hash(e.key) & mask;; i = (i + 1) & mask) {
        if (entries[i].slot == 0) {
            entries[i] = e;
            return;
        }
    }
}

[[nodiscard]] bool map_make(Glyph_Map* m, size_t cap) {
    m->entries = base::mem_array<Glyph_Entry>(base::heap_allocator(), cap);
    return m->entries.size() == cap;
}

// False (nothing stored) when the map cannot grow.
[[nodiscard]] bool map_insert(Glyph_Map* m, const Glyph_Key& k, const raster::Atlas_Slot& slot) {
    if ((size_t(m->slots.len) + 1) * 2 > m->entries.size()) {
        size_t cap = m->entries.empty() ? GLYPH_CACHE_START : m->entries.size() * 2;
        base::Span<Glyph_Entry> grown = base::mem_array<Glyph_Entry>(base::heap_allocator(), cap);
        if (grown.size() != cap) return false;
        for (const Glyph_Entry& e : m->entries)
            if (e.slot) map_place(grown, e);
        base::mem_free_array(base::heap_allocator(), m->entries);
        m->entries = grown;
    }
    if (!list_push(m->slots, slot)) return false;
    map_place(m->entries, Glyph_Entry{k, m->slots.len});
    return true;
}

}  // namespace

// ---- start-up, registration, stacks -----------------------------------------

bool text_lettra_add_font(Text_Lettra* s, base::Bytes data) {
    if (!s) return false;
    auto* rec = new (std::nothrow) lettra::Font();
    if (!rec) return false;
    parse::Result<lettra::Font> loaded = lettra::font_load(data, base::heap_allocator());
    if (!loaded.ok()) {
        delete rec;
        return false;
    }
    *rec = loaded.value;
    if (!list_push(s->fonts, rec)) {
        lettra::font_destroy(*rec);
        delete rec;
        return false;
    }
    return true;
}

void text_lettra_add_fallback(Text_Lettra* s, Font fallback) {
    if (!s || fallback < 0 || fallback >= Font(s->fonts.len)) return;
    // A chain that cannot grow keeps the fallbacks it has.
    (void)list_push(s->fallback_chain, fallback);
}

base::Span<const lettra::Font* const> text_lettra_stack(Text_Lettra* s, Font face) {
    if (!s || s->fonts.empty()) return {};
    Font f = face >= 0 && face < Font(s->fonts.len) ? face : 0;
    // Fonts and chain entries are only ever appended, so the last stack
    // still holds while its face and the chain's length are the same.
    if (s->stack_face == f && s->stack_chain_len == s->fallback_chain.len &&
        s->stack_buf.len == s->fallback_chain.len + 1)
        return base::Span<const lettra::Font* const>(s->stack_buf.ptr, s->stack_buf.len);
    s->stack_face = -1;
    list_clear(s->stack_buf);
    if (!list_reserve(s->stack_buf, s->fallback_chain.len + 1)) return {};
    // Room for all of them was made just above.
    (void)list_push(s->stack_buf, static_cast<const lettra::Font*>(s->fonts[size_t(f)]));
    for (Font h : s->fallback_chain.span())
        (void)list_push(s->stack_buf, static_cast<const lettra::Font*>(s->fonts[size_t(h)]));
    s->stack_face = f;
    s->stack_chain_len = s->fallback_chain.len;
    return base::Span<const lettra::Font* const>(s->stack_buf.ptr, s->stack_buf.len);
}

bool text_init_lettra(Text* text) {
    auto* s = new (std::nothrow) Text_Lettra();
    if (!s) {
        base::vitral_log("lettra init failed; falling back to fontstash");
        return false;
    }
    const base::Allocator mem = g_lettra_memory_hook.alloc ? g_lettra_memory_hook : base::heap_allocator();
    s->atlas = raster::atlas_make(uint16_t(text->atlas_w), uint16_t(text->atlas_h), mem);
    s->cache = lettra::cache_make(mem, LETTRA_CACHE_CAPACITY);
    s->glyph_cache = new (std::nothrow) Glyph_Map();
    // A cache that shapes nothing or an atlas without room would leave
    // every text blank: the glyph-atlas back end draws instead.
    bool ok = lettra::cache_ok(s->cache) && raster::atlas_ok(s->atlas) && s->glyph_cache &&
              map_make(s->glyph_cache, GLYPH_CACHE_START) &&
              list_reserve(s->fonts, LIST_START) && list_reserve(s->fallback_chain, LIST_START);
    base::Bytes (*const faces[4])() = {font_inter_regular, font_inter_bold, font_inter_italic,
                                       font_inter_bold_italic};
    for (int i = 0; i < 4 && ok; i++) {
        base::Bytes bytes = faces[i]();
        if (g_lettra_builtin_face_hook) bytes = g_lettra_builtin_face_hook(i, bytes);
        ok = text_lettra_add_font(s, bytes);
    }
    if (!ok) {
        base::vitral_log("lettra font load failed; falling back to fontstash");
        text_lettra_free(s);
        base::vitral_log("lettra init failed; falling back to fontstash");
        return false;
    }
    text->default_font = 0;
    text->bold_font = 1;
    text->italic_font = 2;
    text->bold_italic_font = 3;
    text->lettra_state = s;
    return true;
}

// ---- glyph cache ------------------------------------------------------------

const raster::Atlas_Slot* text_lettra_slot_miss(Text_Lettra* s, const Glyph_Key& key, float em) {
    if (!s || !s->glyph_cache || !key.font) return nullptr;
    Glyph_Front_Entry& front = base::Span<Glyph_Front_Entry>(s->glyph_front)[glyph_front_index(key)];
    if (const raster::Atlas_Slot* hit = map_find(s->glyph_cache, key)) {
        front = Glyph_Front_Entry{key.font, key.size_q, key.gid, key.subpx, *hit};
        return &front.slot;
    }
    raster::Atlas_Slot slot{};
    if (raster::raster_glyph(*key.font, key.gid, key.subpx, s->atlas, slot, em) != parse::Error::None)
        return nullptr;
    // A glyph that cannot be remembered is packed again next time; it
    // still draws now.
    if (!map_insert(s->glyph_cache, key, slot)) {
        s->unremembered = slot;
        return &s->unremembered;
    }
    front = Glyph_Front_Entry{key.font, key.size_q, key.gid, key.subpx, slot};
    return &front.slot;
}

bool text_lettra_get_slot(Text_Lettra* s, const Glyph_Key& key, float em, raster::Atlas_Slot* out) {
    const raster::Atlas_Slot* hit = s ? text_lettra_slot(s, key, em) : nullptr;
    *out = hit ? *hit : raster::Atlas_Slot{};
    return hit != nullptr;
}

bool text_lettra_find_slot(const Text_Lettra* s, const Glyph_Key& key, raster::Atlas_Slot* out) {
    const raster::Atlas_Slot* hit = s ? map_find(s->glyph_cache, key) : nullptr;
    *out = hit ? *hit : raster::Atlas_Slot{};
    return hit != nullptr;
}

size_t text_lettra_glyph_count(const Text_Lettra* s) {
    return s && s->glyph_cache ? s->glyph_cache->slots.len : 0;
}

bool text_lettra_colr_has_base(const lettra::Font* font, uint16_t gid) {
    return font && font->_has_colr && parse::find_base_glyph_record(font->_colr, gid).found;
}

// ---- colour pages -----------------------------------------------------------

namespace {

constexpr const char* COLOR_KEY_PREFIX = "vitral://lettra-color-atlas/";

void page_clean(raster::Atlas_Page& p) {
    p.is_dirty = false;
    p.dirty_min[0] = p.dirty_min[1] = 0;
    p.dirty_max[0] = p.dirty_max[1] = 0;
}

base::Bytes page_bytes(const raster::Atlas_Page& p) {
    return base::Bytes(p.pixels.data(), p.pixels.size());
}

void mark_registered(Text_Lettra* s, uint32_t page) {
    while (s->color_atlas_registered.len <= page)
        if (!list_push(s->color_atlas_registered, false)) return;
    s->color_atlas_registered[page] = true;
}

bool is_registered(const Text_Lettra* s, uint32_t page) {
    return page < s->color_atlas_registered.len && s->color_atlas_registered[page];
}

// What a page holds: the rows its shelves reach, the whole width. Below them
// the page is still transparent.
void page_used_rect(const raster::Atlas_Page& p, uint32_t rect[4]) {
    uint32_t bottom = 0;
    for (const raster::Shelf& sh : p.shelves.span())
        if (uint32_t(sh.y) + sh.height > bottom) bottom = uint32_t(sh.y) + sh.height;
    rect[0] = 0;
    rect[1] = 0;
    rect[2] = p.width;
    rect[3] = bottom < p.height ? bottom : p.height;
}

void page_dirty_rect(const raster::Atlas_Page& p, uint32_t rect[4]) {
    rect[0] = p.dirty_min[0];
    rect[1] = p.dirty_min[1];
    rect[2] = p.dirty_max[0];
    rect[3] = p.dirty_max[1];
}

}  // namespace

base::Str text_lettra_color_key(int64_t page) {
    char buf[64];
    int n = std::snprintf(buf, sizeof buf, "%s%lld", COLOR_KEY_PREFIX, (long long)page);
    if (n <= 0 || size_t(n) >= sizeof buf) return {};
    base::Span<char> out = base::arena_array<char>(base::g_scratch, size_t(n));
    if (out.size() != size_t(n)) return {};
    for (int i = 0; i < n; i++) out[size_t(i)] = buf[i];
    return base::Str(out.data(), out.size());
}

Image_Entry* text_lettra_ensure_color_atlas(Text_Lettra* s, Renderer* r, uint32_t page) {
    if (!s || !r) return nullptr;
    base::Str key = text_lettra_color_key(page);
    if (key.empty()) return nullptr;
    if (is_registered(s, page))
        if (Image_Entry* e = image_cache_use(r, key)) return e;
    if (page >= s->atlas.pages_color.len) return nullptr;
    raster::Atlas_Page& p = s->atlas.pages_color[page];
    // Glyphs are drawn at their own size: one level, and only the part of
    // the page that holds glyphs is uploaded.
    uint32_t used[4];
    page_used_rect(p, used);
    if (!image_load_pixels_rect(r, key, p.width, p.height, page_bytes(p), used)) return nullptr;
    mark_registered(s, page);
    page_clean(p);
    return image_cache_use(r, key);
}

// ---- coverage pages ---------------------------------------------------------

namespace {

// What a half-made texture made is released, so that the entry stays
// empty and the next call starts afresh.
void alpha_page_release(Renderer* r, Lettra_Alpha_Page& a) {
    if (a.dset && r->pipeline.dset_pool)
        g_vk.vkFreeDescriptorSets(r->device, r->pipeline.dset_pool, 1, &a.dset);
    a.dset = VK_NULL_HANDLE;
    vk_free_image(r, &a.image, &a.memory, &a.view);
    a.w = a.h = 0;
}

}  // namespace

Lettra_Alpha_Page* text_lettra_ensure_alpha_page(Text_Lettra* s, Renderer* r, uint32_t page) {
    if (!s || !r || page < 1) return nullptr;
    while (s->alpha_pages.len < page)
        if (!list_push(s->alpha_pages, Lettra_Alpha_Page{})) return nullptr;
    Lettra_Alpha_Page& a = s->alpha_pages[page - 1];
    if (a.image) return &a;
    if (page >= s->atlas.pages_alpha.len || !r->device || !r->pipeline.dset_pool) return nullptr;
    const raster::Atlas_Page& p = s->atlas.pages_alpha[page];
    // Made cleared and in the shader-read layout, as the glyph-atlas
    // texture is: partial uploads never expose undefined texels.
    Lettra_Alpha_Page made{};
    if (!vk_create_r8_texture(r, p.width, p.height, "lettra alpha page", &made.image, &made.memory,
                              &made.view))
        return nullptr;
    if (!vk_alloc_set(r, r->pipeline.dset_pool, r->pipeline.dset_layout, "lettra alpha page",
                      &made.dset)) {
        alpha_page_release(r, made);
        return nullptr;
    }
    vk_write_image_set(r, made.dset, made.view);
    made.w = p.width;
    made.h = p.height;
    a = made;
    return &a;
}

// ---- uploads ----------------------------------------------------------------

namespace {

// The dirty rectangle of a coverage page into image; false when it is
// empty or the image does not match the page.
void upload_alpha_rect(Renderer* r, VkImage image, uint32_t image_w, uint32_t image_h,
                       const raster::Atlas_Page& p) {
    uint32_t x0 = p.dirty_min[0], y0 = p.dirty_min[1];
    uint32_t x1 = p.dirty_max[0], y1 = p.dirty_max[1];
    if (x1 <= x0 || y1 <= y0 || !image) return;
    if (image_w != p.width || image_h != p.height) return;
    // A failed upload has printed its Vulkan call; the page loses these
    // changes, as one without a texture does.
    (void)vk_upload_r8_region(r, image, x0, y0, x1 - x0, y1 - y0, page_bytes(p), p.width);
}

}  // namespace

void text_upload_dirty_lettra(Text_Lettra* s, Renderer* r) {
    if (!s || !r) return;
    raster::Atlas& atlas = s->atlas;
    for (uint32_t n = 0; n < atlas.pages_alpha.len; n++) {
        raster::Atlas_Page& p = atlas.pages_alpha[n];
        if (!p.is_dirty) continue;
        bool empty = p.dirty_max[0] <= p.dirty_min[0] || p.dirty_max[1] <= p.dirty_min[1];
        if (!empty) {
            if (n == 0) {
                upload_alpha_rect(r, r->text.atlas_image, r->text.atlas_w, r->text.atlas_h, p);
            } else if (Lettra_Alpha_Page* a = text_lettra_ensure_alpha_page(s, r, n)) {
                upload_alpha_rect(r, a->image, a->w, a->h, p);
            }
        }
        // A page whose texture could not be made loses these changes.
        page_clean(p);
    }
    for (uint32_t n = 0; n < atlas.pages_color.len; n++) {
        raster::Atlas_Page& p = atlas.pages_color[n];
        if (!p.is_dirty) continue;
        base::Str key = text_lettra_color_key(n);
        if (!key.empty()) {
            uint32_t dirty[4], used[4];
            page_dirty_rect(p, dirty);
            page_used_rect(p, used);
            if (is_registered(s, n)) {
                // Gone from the image cache (evicted): registered again.
                // Should that fail too, the page is not drawn until it is
                // registered again (text_lettra_ensure_color_atlas tries).
                if (!image_update_pixels_rect(r, key, p.width, p.height, page_bytes(p), dirty))
                    (void)image_load_pixels_rect(r, key, p.width, p.height, page_bytes(p), used);
            } else if (image_load_pixels_rect(r, key, p.width, p.height, page_bytes(p), used)) {
                mark_registered(s, n);
            }
        }
        page_clean(p);
    }
}

// ---- release ----------------------------------------------------------------

void text_lettra_release_pages(Text_Lettra* s, Renderer* r) {
    if (!s || !r || !r->device) return;
    for (Lettra_Alpha_Page& a : s->alpha_pages.span()) {
        // The sets go with the pipeline's pool.
        a.dset = VK_NULL_HANDLE;
        vk_free_image(r, &a.image, &a.memory, &a.view);
    }
}

void text_lettra_free(Text_Lettra* s) {
    if (!s) return;
    if (s->glyph_cache) {
        base::mem_free_array(base::heap_allocator(), s->glyph_cache->entries);
        list_free(s->glyph_cache->slots);
    }
    delete s->glyph_cache;
    s->glyph_cache = nullptr;
    list_free(s->fallback_chain);
    list_free(s->stack_buf);
    list_free(s->alpha_pages);
    list_free(s->color_atlas_registered);
    for (lettra::Font* f : s->fonts.span()) {
        lettra::font_destroy(*f);
        delete f;
    }
    list_free(s->fonts);
    lettra::cache_destroy(&s->cache);
    raster::atlas_destroy(s->atlas);
    delete s;
}

}  // namespace vitral
