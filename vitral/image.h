// The image cache: image files and RGBA pixel blocks as sampled GPU
// textures with a full mip chain and a ready descriptor set, keyed by a
// string (a file path or a caller's key). At most IMAGE_CACHE_MAX entries;
// a new entry that needs room evicts the least recently used one.
//
// Contract: an entry's objects are never destroyed while a frame that may
// still sample them is being built or is on the GPU. Eviction and
// replacement wait for the device; an entry whose descriptor set the frame
// being built has already queued goes onto a release list instead, which is
// drained once that frame has finished on the GPU. Images come from
// outside (themes, pixmaps, any file on the Desktop): sizes are checked in
// 64 bits against the device's limit and IMAGE_MAX_PIXELS before anything
// is decoded or allocated.
#pragma once

#include <cstdint>
#include <vulkan/vulkan.h>

#include "base/span.h"
#include "vitral/limits.h"
#include "vitral/list.h"

namespace vitral {

struct Renderer;
struct Window_Target;

struct Image_Entry {
    VkImage image = VK_NULL_HANDLE;          // 2D R8G8B8A8_SRGB, all mip levels, device-local
    VkDeviceMemory mem = VK_NULL_HANDLE;     // the image's memory
    VkImageView view = VK_NULL_HANDLE;       // all mip levels, colour aspect
    VkDescriptorSet dset = VK_NULL_HANDLE;   // binding 0: pipeline sampler + view
    uint32_t width = 0, height = 0;          // mip level 0 in pixels
    uint32_t mip_count = 0;                  // floor(log2(max(w, h))) + 1
    bool external = false;                   // someone else's image: never rewritten
    uint64_t last_use = 0;                   // use_counter at the last use
};

// An evicted or replaced entry whose set a frame being built had queued:
// its objects live until each of those frames has finished on the GPU.
struct Image_Release {
    Image_Entry entry;                                 // objects to release
    Window_Target* targets[IMAGE_RELEASE_WAITS];       // targets whose frame queued it
    uint64_t frames[IMAGE_RELEASE_WAITS];              // the frame number on each
    uint32_t waits;                                    // used entries of the two arrays
};

// Key-to-entry map; owns a copy of each key and the entries.
struct Image_Map;

struct Image_Cache {
    Image_Map* entries = nullptr;                 // created empty on first use
    uint64_t use_counter = 0;                     // grows by one at every use
    VkDescriptorPool dset_pool = VK_NULL_HANDLE;  // the entries' sets, freed one by one
    uint32_t max_dimension = 0;                   // the device's maxImageDimension2D
    List<Image_Release> releases;                 // waiting for their frames
};

// Creates dset_pool and reads the device's image size limit; failure prints
// "vitral: CreateDescriptorPool (images): %v".
[[nodiscard]] bool image_cache_init(Image_Cache* c, Renderer* r);
// Shut-down (the device is idle): every entry, every waiting release, the
// map and the pool.
void image_cache_destroy(Image_Cache* c, Renderer* r);

// The entry of an image file, decoded on first use; null when the file
// cannot be decoded (a line each time: failures are not remembered), is too
// large, or the GPU refused. Counts as a use, hit or miss.
Image_Entry* image_cache_get(Renderer* r, base::Str path);
// The entry under key, counted as a use as image_cache_get counts a hit;
// null when the map does not hold it. Never decodes a file: for keys that
// name caller pixels (which the cache may have evicted).
Image_Entry* image_cache_use(Renderer* r, base::Str key);
// An entry from RGBA8 pixels (sRGB, straight alpha, rows top to bottom,
// w x h x 4 bytes) under a copy of key, which must not be in the map yet.
Image_Entry* image_cache_insert(Renderer* r, base::Str key, uint32_t w, uint32_t h,
                                base::Bytes pixels);
// Registers caller pixels under key, replacing an existing entry of that
// key (which then evicts nothing).
[[nodiscard]] bool image_load_pixels(Renderer* r, base::Str key, uint32_t w, uint32_t h, base::Bytes pixels);
// Re-uploads the pixels of an existing entry of the same size in place;
// false when it did nothing (no such entry, an external one, another size).
[[nodiscard]] bool image_update_pixels(Renderer* r, base::Str key, uint32_t w, uint32_t h, base::Bytes pixels);

// The same for pixels drawn only at their own size (glyph pages): a
// one-level image, of which only the rectangle rect (x0, y0, x1, y1, pixels)
// is uploaded; the rest of a new image is transparent, as the caller's
// pixels there must be. The update refuses (false) an entry with mips.
bool image_load_pixels_rect(Renderer* r, base::Str key, uint32_t w, uint32_t h, base::Bytes pixels,
                            const uint32_t rect[4]);
bool image_update_pixels_rect(Renderer* r, base::Str key, uint32_t w, uint32_t h, base::Bytes pixels,
                              const uint32_t rect[4]);

// Records the copy of one mip level from a new staging buffer, which goes
// onto the lists for the caller to release after the queue is idle. False
// (nothing recorded) when the staging buffer cannot be made.
[[nodiscard]] bool image_upload_level(Renderer* r, VkCommandBuffer cb, VkImage image, uint32_t level,
                        uint32_t w, uint32_t h, base::Bytes pixels, List<VkBuffer>& staging_bufs,
                        List<VkDeviceMemory>& staging_mems);
// One mip level from the previous one: a 2 x 2 box filter in linear light
// (alpha averaged as stored). src holds src_w x src_h x 4 bytes, dst
// dst_w x dst_h x 4.
void downsample_mip(base::Bytes src, uint32_t src_w, uint32_t src_h, base::Span<uint8_t> dst,
                    uint32_t dst_w, uint32_t dst_h);
// floor(log2(max(w, h))) + 1; 0 for an empty image.
uint32_t image_mip_count(uint32_t w, uint32_t h);

// Removes the entry with the smallest last_use; nothing on an empty map.
// False when it could not make room (its release had to wait and the
// release list is full).
[[nodiscard]] bool image_cache_evict_lru(Image_Cache* c, Renderer* r);
// Removes the entry of key; false when there is none (or no room to wait).
[[nodiscard]] bool image_cache_drop(Image_Cache* c, Renderer* r, base::Str key);
// Releases the waiting entries whose frames have finished on the GPU.
void image_cache_drain(Image_Cache* c, Renderer* r);

// Inspection without counting a use: the entry of key or null, and the
// number of entries in the map.
Image_Entry* image_cache_find(const Image_Cache* c, base::Str key);
uint32_t image_cache_count(const Image_Cache* c);
// The entry whose image is `image`, or null; whether `set` is an entry's.
Image_Entry* image_cache_find_image(const Image_Cache* c, VkImage image);
bool image_cache_owns_set(const Image_Cache* c, VkDescriptorSet set);

}  // namespace vitral
