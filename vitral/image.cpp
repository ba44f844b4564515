// The image cache.
//
// Section index
//   [state]     the key map, the sRGB table
//   [decode]    reading image files (vitral/image_decode.h)
//   [mips]      the linear-light box filter
//   [gpu]       image, memory, view, set; uploads
//   [release]   destroying entries now or after their frame
//   [cache]     init, destroy, get, insert, load, update, evict, drop
#include "vitral/image.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>

#include "base/arena.h"
#include "base/diag.h"
#include "vitral/renderer.h"
#include "vitral/image_decode.h"
#include "vitral/vk.h"
#include "vitral/vk_image.h"

namespace vitral {

// ---- [state] ----------------------------------------------------------------

namespace {

// Lookups by string view without building a std::string.
struct Key_Hash {
    using is_transparent = void;
    size_t operator()(base::Str s) const { return std::hash<base::Str>{}(s); }
};
struct Key_Eq {
    using is_transparent = void;
    bool operator()(base::Str a, base::Str b) const { return a == b; }
};

}  // namespace

struct Image_Map {
    std::unordered_map<std::string, Image_Entry*, Key_Hash, Key_Eq> map;
};

// sRGB byte to linear light, built on the first downsample.
static float g_srgb_to_linear_lut[256];
static bool g_srgb_lut_ready = false;

static Image_Map* cache_map(Image_Cache* c) {
    if (!c->entries) c->entries = new Image_Map();
    return c->entries;
}

// w x h x 4 in 64 bits; false when it does not fit.
static bool rgba_bytes(uint32_t w, uint32_t h, uint64_t* out) {
    uint64_t px = (uint64_t)w * h;  // below 2^64
    if (px > UINT64_MAX / 4) return false;
    *out = px * 4;
    return true;
}

static int str_len(base::Str s) { return s.size() > 4096 ? 4096 : (int)s.size(); }

// pixels holds w x h RGBA texels exactly; otherwise `fn` prints its
// "size mismatch" line.
static bool rgba_size_ok(const char* fn, base::Str key, uint32_t w, uint32_t h, base::Bytes pixels) {
    uint64_t bytes = 0;
    if (rgba_bytes(w, h, &bytes) && pixels.size() == bytes) return true;
    base::vitral_log("%s(%.*s): size mismatch (w=%u h=%u, %zu bytes given)", fn, str_len(key),
                     key.data(), w, h, pixels.size());
    return false;
}

// ---- [decode] ---------------------------------------------------------------

namespace {

// What the size check needs to know and to say.
struct Size_Check {
    const Image_Cache* cache;
    base::Str path;
};

}  // namespace

static bool size_ok(void* ctx, int w, int h) {
    const Size_Check& sc = *static_cast<const Size_Check*>(ctx);
    uint64_t limit = sc.cache->max_dimension ? sc.cache->max_dimension : 0;
    if (w <= 0 || h <= 0 || (uint64_t)w > limit || (uint64_t)h > limit ||
        (uint64_t)w * (uint64_t)h > IMAGE_MAX_PIXELS) {
        base::vitral_log("image too large: %.*s (%dx%d, at most %llu pixels and %llu per side)",
                         str_len(sc.path), sc.path.data(), w, h,
                         (unsigned long long)IMAGE_MAX_PIXELS, (unsigned long long)limit);
        return false;
    }
    return true;
}

// Reads the file once: its header first, so that a crafted size is refused
// before the decoder allocates for it, then the pixels from the same open
// file (a file swapped in between cannot slip past the check).
[[nodiscard]] static bool decode_file(const Image_Cache* c, base::Str path, Image_Decoded* out) {
    const int n = str_len(path);
    if (path.find('\0') != base::Str::npos) {
        base::vitral_log("image decode failed: %.*s (%s)", n, path.data(), "path holds a NUL byte");
        return false;
    }
    char* cpath = base::arena_cstr(base::g_scratch, path);
    FILE* f = cpath ? fopen(cpath, "rb") : nullptr;
    if (!f) {
        base::vitral_log("image decode failed: %.*s (%s)", n, path.data(), "can't fopen");
        return false;
    }
    Size_Check sc{c, path};
    Image_Source src;
    src.file = f;
    *out = image_decode(src, size_ok, &sc);
    fclose(f);
    if (!out->rgba) {
        if (!out->refused)
            base::vitral_log("image decode failed: %.*s (%s)", n, path.data(), out->reason);
        return false;
    }
    return true;
}

// ---- [mips] -----------------------------------------------------------------

uint32_t image_mip_count(uint32_t w, uint32_t h) {
    uint32_t m = w > h ? w : h;
    uint32_t n = 0;
    while (m) {
        n++;
        m >>= 1;
    }
    return n;
}

static uint8_t encode_srgb(float c) {
    c = std::fmin(std::fmax(c, 0.0f), 1.0f);
    float v = c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
    float b = std::fmin(std::fmax(v * 255.0f + 0.5f, 0.0f), 255.0f);
    return (uint8_t)b;  // truncation
}

void downsample_mip(base::Bytes src, uint32_t src_w, uint32_t src_h, base::Span<uint8_t> dst,
                    uint32_t dst_w, uint32_t dst_h) {
    if (!g_srgb_lut_ready) {
        for (int i = 0; i < 256; i++) {
            float v = (float)i / 255.0f;
            g_srgb_to_linear_lut[i] = v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
        }
        g_srgb_lut_ready = true;
    }
    uint64_t src_bytes = 0, dst_bytes = 0;
    if (src_w == 0 || src_h == 0 || !rgba_bytes(src_w, src_h, &src_bytes) ||
        !rgba_bytes(dst_w, dst_h, &dst_bytes) || src.size() < src_bytes || dst.size() < dst_bytes)
        return;
    for (uint32_t y = 0; y < dst_h; y++) {
        uint64_t y0 = std::min<uint64_t>(2ull * y, src_h - 1);
        uint64_t y1 = std::min<uint64_t>(2ull * y + 1, src_h - 1);
        for (uint32_t x = 0; x < dst_w; x++) {
            uint64_t x0 = std::min<uint64_t>(2ull * x, src_w - 1);
            uint64_t x1 = std::min<uint64_t>(2ull * x + 1, src_w - 1);
            const uint64_t at[4] = {(y0 * src_w + x0) * 4, (y0 * src_w + x1) * 4,
                                    (y1 * src_w + x0) * 4, (y1 * src_w + x1) * 4};
            uint64_t o = ((uint64_t)y * dst_w + x) * 4;
            for (int ch = 0; ch < 3; ch++) {
                float sum = 0;
                for (uint64_t a : at) sum += g_srgb_to_linear_lut[src[a + ch]];
                dst[o + ch] = encode_srgb(sum / 4.0f);
            }
            float alpha = 0;
            for (uint64_t a : at) alpha += (float)src[a + 3];
            dst[o + 3] = (uint8_t)(alpha / 4.0f + 0.5f);
        }
    }
}

// ---- [gpu] ------------------------------------------------------------------

bool image_upload_level(Renderer* r, VkCommandBuffer cb, VkImage image, uint32_t level,
                        uint32_t w, uint32_t h, base::Bytes pixels, List<VkBuffer>& staging_bufs,
                        List<VkDeviceMemory>& staging_mems) {
    if (pixels.empty()) return false;
    VkBuffer buf;
    VkDeviceMemory mem;
    if (!vk_make_buffer(r, pixels.size(), VK_BUFFER_USAGE_TRANSFER_SRC_BIT, &buf, &mem)) return false;
    if (!list_push(staging_bufs, buf) || !list_push(staging_mems, mem)) {
        // Not on the lists: released here, and the bookkeeping stays paired.
        if (staging_bufs.len > staging_mems.len) list_pop(staging_bufs);
        vk_free_buffer(r, &buf, &mem);
        return false;
    }
    if (!vk_fill_memory(r, mem, pixels, "image")) return false;
    vk_copy_to_image(cb, buf, image, level, 0, 0, w, h);
    return true;
}

// Uploads level 0 from pixels and every further level computed from the one
// before, between barriers out of and back into the shader-read layout
// (`fresh`: the image's contents are undefined so far). Waits for the queue
// and releases the staging objects. False when any level failed; the image
// is then back in the shader-read layout with some levels not rewritten.
[[nodiscard]] static bool upload_levels(Renderer* r, VkImage image, uint32_t w, uint32_t h, uint32_t mips,
                          base::Bytes pixels, bool fresh) {
    VkCommandBuffer cb;
    if (!vk_one_shot_begin(r, &cb)) return false;
    vk_image_barrier(cb, image, mips, fresh ? UPLOAD_FROM_UNDEFINED : UPLOAD_FROM_SAMPLED);
    List<VkBuffer> bufs;
    List<VkDeviceMemory> mems;
    bool ok = image_upload_level(r, cb, image, 0, w, h, pixels, bufs, mems);
    base::Bytes prev = pixels;
    uint32_t pw = w, ph = h;
    for (uint32_t l = 1; ok && l < mips; l++) {
        uint32_t lw = pw / 2 ? pw / 2 : 1, lh = ph / 2 ? ph / 2 : 1;
        base::Span<uint8_t> level = base::arena_array<uint8_t>(base::g_scratch, (size_t)lw * lh * 4);
        if (level.size() != (size_t)lw * lh * 4) {
            base::vitral_log("image upload: out of scratch memory (%ux%u)", lw, lh);
            ok = false;
            break;
        }
        downsample_mip(prev, pw, ph, level, lw, lh);
        ok = image_upload_level(r, cb, image, l, lw, lh, level, bufs, mems);
        prev = level;
        pw = lw;
        ph = lh;
    }
    vk_image_barrier(cb, image, mips, UPLOAD_TO_SAMPLED);
    ok = vk_one_shot_end(r, cb) && ok;
    for (uint32_t i = 0; i < bufs.len; i++) {
        VkBuffer b = bufs[i];
        VkDeviceMemory m = i < mems.len ? mems[i] : VK_NULL_HANDLE;
        vk_free_buffer(r, &b, &m);
    }
    list_free(bufs);
    list_free(mems);
    return ok;
}

// Uploads the rectangle rect (x0, y0, x1, y1) of pixels (w x h, rows of
// w x 4 bytes) into level 0 of a one-level image, between barriers out of
// and back into the shader-read layout. A fresh image (contents undefined)
// is cleared to transparent first, so that texels outside the rectangle are
// those of the transparent pixels the caller has there. Waits for the
// queue and releases the staging buffer. An empty rectangle uploads nothing.
static bool upload_rect(Renderer* r, VkImage image, uint32_t w, uint32_t h, base::Bytes pixels,
                        const uint32_t rect[4], bool fresh) {
    uint32_t x0 = rect[0], y0 = rect[1], x1 = rect[2] < w ? rect[2] : w, y1 = rect[3] < h ? rect[3] : h;
    bool empty = x1 <= x0 || y1 <= y0;
    if (empty && !fresh) return true;
    VkBuffer buf = VK_NULL_HANDLE;
    VkDeviceMemory mem = VK_NULL_HANDLE;
    if (!empty) {
        uint64_t rw = x1 - x0, rh = y1 - y0;
        base::Span<uint8_t> packed = base::arena_array<uint8_t>(base::g_scratch, size_t(rw * rh * 4));
        if (packed.size() != size_t(rw * rh * 4)) {
            base::vitral_log("image upload: out of scratch memory (%llux%llu)", (unsigned long long)rw,
                             (unsigned long long)rh);
            return false;
        }
        for (uint64_t row = 0; row < rh; row++) {
            uint64_t from = ((uint64_t(y0) + row) * w + x0) * 4;
            base::Bytes src = pixels.slice(size_t(from), size_t(from + rw * 4));
            memcpy(packed.slice(size_t(row * rw * 4), size_t((row + 1) * rw * 4)).data(), src.data(), src.size());
        }
        if (!vk_make_buffer(r, packed.size(), VK_BUFFER_USAGE_TRANSFER_SRC_BIT, &buf, &mem)) return false;
        if (!vk_fill_memory(r, mem, base::Bytes(packed.data(), packed.size()), "image")) {
            vk_free_buffer(r, &buf, &mem);
            return false;
        }
    }
    VkCommandBuffer cb;
    if (!vk_one_shot_begin(r, &cb)) {
        vk_free_buffer(r, &buf, &mem);
        return false;
    }
    vk_image_barrier(cb, image, 1, fresh ? UPLOAD_FROM_UNDEFINED : UPLOAD_FROM_SAMPLED);
    if (fresh) {
        VkClearColorValue zero{};
        VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        g_vk.vkCmdClearColorImage(cb, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1, &range);
        // The copy writes after the clear.
        const Layout_Change after_clear = {
            VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
            VK_ACCESS_TRANSFER_WRITE_BIT,         VK_ACCESS_TRANSFER_WRITE_BIT,
            VK_PIPELINE_STAGE_TRANSFER_BIT,       VK_PIPELINE_STAGE_TRANSFER_BIT};
        if (!empty) vk_image_barrier(cb, image, 1, after_clear);
    }
    if (!empty) vk_copy_to_image(cb, buf, image, 0, x0, y0, x1 - x0, y1 - y0);
    vk_image_barrier(cb, image, 1, UPLOAD_TO_SAMPLED);
    bool ok = vk_one_shot_end(r, cb);
    vk_free_buffer(r, &buf, &mem);
    return ok;
}

static void destroy_objects(Renderer* r, Image_Cache* c, Image_Entry& e) {
    VkDevice d = r->device;
    if (e.dset && c->dset_pool) g_vk.vkFreeDescriptorSets(d, c->dset_pool, 1, &e.dset);
    e.dset = VK_NULL_HANDLE;
    vk_free_image(r, &e.image, &e.mem, &e.view);
}

// The image, its memory, the upload, the view and the set; everything made
// is released again on failure.
[[nodiscard]] static bool make_texture(Renderer* r, Image_Cache* c, base::Str key, uint32_t w, uint32_t h,
                                       uint32_t mips, base::Bytes pixels, const uint32_t* rect, Image_Entry* out) {
    Image_Entry e{};
    if (!vk_make_image(r, VK_FORMAT_R8G8B8A8_SRGB, w, h, mips,
                       VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, "image", &e.image,
                       &e.mem))
        return false;
    bool uploaded = rect ? upload_rect(r, e.image, w, h, pixels, rect, true)
                         : upload_levels(r, e.image, w, h, mips, pixels, true);
    if (!uploaded) {
        base::vitral_log("image upload failed: %.*s", str_len(key), key.data());
        destroy_objects(r, c, e);
        return false;
    }
    if (!vk_make_view(r, e.image, VK_FORMAT_R8G8B8A8_SRGB, mips, "image", &e.view) ||
        !vk_alloc_set(r, c->dset_pool, r->pipeline.dset_layout, "image", &e.dset)) {
        destroy_objects(r, c, e);
        return false;
    }
    vk_write_image_set(r, e.dset, e.view);
    e.width = w;
    e.height = h;
    e.mip_count = mips;
    *out = e;
    return true;
}

// ---- [release] --------------------------------------------------------------

static bool batch_uses_set(const Batch& b, VkDescriptorSet set) {
    for (uint32_t i = 0; i < b.ranges.len; i++)
        if (b.ranges[i].bind_group == set) return true;
    return false;
}

// Frame n of t has been ended and the GPU is done with it.
static bool frame_finished(Renderer* r, const Window_Target* t, uint64_t n) {
    if (t->frame <= n) return false;  // still being built
    uint32_t slot = (uint32_t)(n & 1);
    // Not armed: the submission failed, or frame n + 2 has begun, which
    // waits for this slot's fence first.
    if (!t->fence_armed[slot]) return true;
    // Frame n + 2 was submitted, so it had waited for frame n.
    if (t->frame >= n + 3) return true;
    return g_vk.vkWaitForFences(r->device, 1, &t->in_flight[slot], VK_TRUE, 0) == VK_SUCCESS;
}

// Releases an entry's objects once nothing can sample them any more: the
// submitted frames are waited for here; frames being built that have
// already queued its set hold it until they have finished. False when the
// release would have to wait and the release list is full (nothing done).
[[nodiscard]] static bool release_entry(Image_Cache* c, Renderer* r, const Image_Entry& e) {
    Image_Release rel{};
    rel.entry = e;
    for (Window_Target* t : r->targets.span()) {
        if (!t || !t->frame_valid || !batch_uses_set(t->batch, e.dset)) continue;
        if (rel.waits == IMAGE_RELEASE_WAITS) break;  // more frames at once than targets drawn
        rel.targets[rel.waits] = t;
        rel.frames[rel.waits] = t->frame;
        rel.waits++;
    }
    if (rel.waits > 0 && (c->releases.len >= IMAGE_RELEASE_MAX || !list_push(c->releases, rel))) {
        base::vitral_log("image cache: %u images wait for their frame; no room for more",
                         c->releases.len);
        return false;
    }
    VkResult res = g_vk.vkDeviceWaitIdle(r->device);
    if (res != VK_SUCCESS) base::vitral_log("DeviceWaitIdle: %s", vk_result_name(res));
    if (rel.waits == 0) destroy_objects(r, c, rel.entry);
    return true;
}

void image_cache_drain(Image_Cache* c, Renderer* r) {
    if (!r->device || c->releases.len == 0) return;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < c->releases.len; i++) {
        Image_Release rel = c->releases[i];
        bool done = true;
        for (uint32_t k = 0; k < rel.waits && done; k++)
            done = frame_finished(r, rel.targets[k], rel.frames[k]);
        if (done) destroy_objects(r, c, rel.entry);
        else c->releases[kept++] = rel;
    }
    c->releases.len = kept;
}

// ---- [cache] ----------------------------------------------------------------

bool image_cache_init(Image_Cache* c, Renderer* r) {
    VkPhysicalDeviceProperties props{};
    g_vk.vkGetPhysicalDeviceProperties(r->phys_device, &props);
    c->max_dimension = props.limits.maxImageDimension2D;
    return vk_make_set_pool(r, IMAGE_POOL_SETS, "images", &c->dset_pool);
}

void image_cache_destroy(Image_Cache* c, Renderer* r) {
    if (r->device) {
        // The pool takes the sets with it.
        VkDescriptorPool pool = c->dset_pool;
        c->dset_pool = VK_NULL_HANDLE;
        if (c->entries) {
            for (auto& kv : c->entries->map) {
                destroy_objects(r, c, *kv.second);
                delete kv.second;
            }
        }
        for (Image_Release& rel : c->releases.span()) destroy_objects(r, c, rel.entry);
        if (pool) g_vk.vkDestroyDescriptorPool(r->device, pool, nullptr);
    } else if (c->entries) {
        for (auto& kv : c->entries->map) delete kv.second;
    }
    delete c->entries;
    list_free(c->releases);
    *c = Image_Cache{};
}

Image_Entry* image_cache_find(const Image_Cache* c, base::Str key) {
    if (!c->entries) return nullptr;
    auto it = c->entries->map.find(key);
    return it == c->entries->map.end() ? nullptr : it->second;
}

Image_Entry* image_cache_find_image(const Image_Cache* c, VkImage image) {
    if (!c->entries || !image) return nullptr;
    for (const auto& kv : c->entries->map)
        if (kv.second->image == image) return kv.second;
    return nullptr;
}

bool image_cache_owns_set(const Image_Cache* c, VkDescriptorSet set) {
    if (!c->entries || !set) return false;
    for (const auto& kv : c->entries->map)
        if (kv.second->dset == set) return true;
    return false;
}

uint32_t image_cache_count(const Image_Cache* c) {
    return c->entries ? (uint32_t)c->entries->map.size() : 0;
}

[[nodiscard]] static bool remove_entry(Image_Cache* c, Renderer* r, Image_Map* m,
                         decltype(Image_Map::map)::iterator it) {
    if (!release_entry(c, r, *it->second)) return false;
    delete it->second;
    m->map.erase(it);
    return true;
}

bool image_cache_evict_lru(Image_Cache* c, Renderer* r) {
    Image_Map* m = c->entries;
    if (!m || m->map.empty()) return true;
    auto oldest = m->map.begin();
    for (auto it = m->map.begin(); it != m->map.end(); ++it)
        if (it->second->last_use < oldest->second->last_use) oldest = it;
    return remove_entry(c, r, m, oldest);
}

bool image_cache_drop(Image_Cache* c, Renderer* r, base::Str key) {
    Image_Map* m = c->entries;
    if (!m) return false;
    auto it = m->map.find(key);
    if (it == m->map.end()) return false;
    return remove_entry(c, r, m, it);
}

Image_Entry* image_cache_get(Renderer* r, base::Str path) {
    if (!r || !r->device) return nullptr;
    Image_Cache* c = &r->images;
    c->use_counter++;
    Image_Map* m = cache_map(c);
    auto it = m->map.find(path);
    if (it != m->map.end()) {
        it->second->last_use = c->use_counter;
        return it->second;
    }
    image_cache_drain(c, r);
    // Room first, so that a request that then fails still costs one entry.
    if (m->map.size() >= IMAGE_CACHE_MAX && !image_cache_evict_lru(c, r)) return nullptr;
    Image_Decoded img;
    if (!decode_file(c, path, &img)) return nullptr;
    uint64_t bytes = (uint64_t)img.w * img.h * 4;  // checked against IMAGE_MAX_PIXELS
    Image_Entry* e = image_cache_insert(r, path, img.w, img.h, base::Bytes(img.rgba, bytes));
    image_decoded_free(img);
    return e;
}

Image_Entry* image_cache_use(Renderer* r, base::Str key) {
    if (!r) return nullptr;
    Image_Cache* c = &r->images;
    Image_Entry* e = image_cache_find(c, key);
    if (!e) return nullptr;
    c->use_counter++;
    e->last_use = c->use_counter;
    return e;
}

static Image_Entry* cache_insert(Renderer* r, base::Str key, uint32_t w, uint32_t h, base::Bytes pixels,
                                 const uint32_t* rect);

Image_Entry* image_cache_insert(Renderer* r, base::Str key, uint32_t w, uint32_t h,
                                base::Bytes pixels) {
    return cache_insert(r, key, w, h, pixels, nullptr);
}

// rect: a one-level image with only that rectangle uploaded; null: the whole
// image with its mip chain.
static Image_Entry* cache_insert(Renderer* r, base::Str key, uint32_t w, uint32_t h, base::Bytes pixels,
                                 const uint32_t* rect) {
    if (!r || !r->device) return nullptr;
    Image_Cache* c = &r->images;
    uint64_t bytes = 0;
    bool sized = rgba_bytes(w, h, &bytes);
    if (!sized || pixels.size() != bytes) {
        base::vitral_log("image_cache_insert size mismatch (w=%u h=%u, %zu bytes given)", w, h,
                         pixels.size());
        return nullptr;
    }
    if (w == 0 || h == 0 || w > c->max_dimension || h > c->max_dimension) {
        base::vitral_log("image_cache_insert(%.*s): %ux%u does not fit the device (at most %u per side)",
                         str_len(key), key.data(), w, h, c->max_dimension);
        return nullptr;
    }
    Image_Map* m = cache_map(c);
    Image_Entry made{};
    if (!make_texture(r, c, key, w, h, rect ? 1 : image_mip_count(w, h), pixels, rect, &made)) return nullptr;
    made.last_use = c->use_counter;
    Image_Entry* e = new Image_Entry(made);
    auto [it, fresh] = m->map.try_emplace(std::string(key), e);
    if (!fresh) {
        // The caller broke the contract; the older entry goes, as on a
        // replacement, rather than leaking.
        if (!release_entry(c, r, *it->second)) {
            destroy_objects(r, c, *e);
            delete e;
            return nullptr;
        }
        delete it->second;
        it->second = e;
    }
    return e;
}

// Replaces or adds the entry under key; rect (x, y, w, h) limits the first
// upload to the part of the pixels that holds anything, or null for all.
static bool load_pixels(const char* what, Renderer* r, base::Str key, uint32_t w, uint32_t h, base::Bytes pixels,
                        const uint32_t rect[4]) {
    if (!r || !r->device || w == 0 || h == 0) return false;
    Image_Cache* c = &r->images;
    if (!rgba_size_ok(what, key, w, h, pixels)) return false;
    image_cache_drain(c, r);
    if (image_cache_find(c, key)) {
        if (!image_cache_drop(c, r, key)) return false;
    } else if (image_cache_count(c) >= IMAGE_CACHE_MAX) {
        if (!image_cache_evict_lru(c, r)) return false;
    }
    c->use_counter++;
    return cache_insert(r, key, w, h, pixels, rect) != nullptr;
}

bool image_load_pixels(Renderer* r, base::Str key, uint32_t w, uint32_t h, base::Bytes pixels) {
    return load_pixels("image_load_pixels", r, key, w, h, pixels, nullptr);
}

bool image_load_pixels_rect(Renderer* r, base::Str key, uint32_t w, uint32_t h, base::Bytes pixels,
                            const uint32_t rect[4]) {
    return load_pixels("image_load_pixels_rect", r, key, w, h, pixels, rect);
}

bool image_update_pixels_rect(Renderer* r, base::Str key, uint32_t w, uint32_t h, base::Bytes pixels,
                              const uint32_t rect[4]) {
    if (!r || !r->device || image_cache_count(&r->images) == 0 || w == 0 || h == 0) return false;
    Image_Cache* c = &r->images;
    if (!rgba_size_ok("image_update_pixels_rect", key, w, h, pixels)) return false;
    Image_Entry* e = image_cache_find(c, key);
    if (!e || e->external || e->width != w || e->height != h || e->mip_count != 1) return false;
    if (!upload_rect(r, e->image, w, h, pixels, rect, false)) {
        base::vitral_log("image upload failed: %.*s", str_len(key), key.data());
        return false;
    }
    c->use_counter++;
    e->last_use = c->use_counter;
    return true;
}

bool image_update_pixels(Renderer* r, base::Str key, uint32_t w, uint32_t h, base::Bytes pixels) {
    if (!r || !r->device || image_cache_count(&r->images) == 0 || w == 0 || h == 0) return false;
    Image_Cache* c = &r->images;
    if (!rgba_size_ok("image_update_pixels", key, w, h, pixels)) return false;
    Image_Entry* e = image_cache_find(c, key);
    if (!e || e->external || e->width != w || e->height != h) return false;
    if (!upload_levels(r, e->image, w, h, e->mip_count, pixels, false)) {
        base::vitral_log("image upload failed: %.*s", str_len(key), key.data());
        return false;
    }
    c->use_counter++;
    e->last_use = c->use_counter;
    return true;
}

}  // namespace vitral
