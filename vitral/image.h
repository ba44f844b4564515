// The image cache: image files and pixel blocks as sampled GPU textures
// with ready descriptor sets, keyed by a string.
#pragma once

#include <cstdint>
#include <vulkan/vulkan.h>

namespace vitral {

struct Renderer;

inline constexpr uint32_t IMAGE_CACHE_MAX = 256;  // entries (and sets in dset_pool)

struct Image_Cache {
    uint64_t use_counter = 0;                     // grows at every use
    VkDescriptorPool dset_pool = VK_NULL_HANDLE;  // the entries' descriptor sets
};

// Creates the cache's descriptor pool; failure prints
// "vitral: CreateDescriptorPool (images): %v".
bool image_cache_init(Image_Cache* c, Renderer* r);
void image_cache_destroy(Image_Cache* c, Renderer* r);

}  // namespace vitral
