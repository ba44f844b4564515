#include "vitral/image.h"

#include "base/diag.h"
#include "vitral/renderer.h"
#include "vitral/vk.h"

namespace vitral {

bool image_cache_init(Image_Cache* c, Renderer* r) {
    VkDescriptorPoolSize ps{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, IMAGE_CACHE_MAX};
    VkDescriptorPoolCreateInfo pi{};
    pi.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    pi.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
    pi.maxSets = IMAGE_CACHE_MAX;
    pi.poolSizeCount = 1;
    pi.pPoolSizes = &ps;
    VkResult res = g_vk.vkCreateDescriptorPool(r->device, &pi, nullptr, &c->dset_pool);
    if (res != VK_SUCCESS) {
        base::vitral_log("CreateDescriptorPool (images): %s", vk_result_name(res));
        c->dset_pool = VK_NULL_HANDLE;
        return false;
    }
    return true;
}

void image_cache_destroy(Image_Cache* c, Renderer* r) {
    if (c->dset_pool && r->device) g_vk.vkDestroyDescriptorPool(r->device, c->dset_pool, nullptr);
    *c = Image_Cache{};
}

}  // namespace vitral
