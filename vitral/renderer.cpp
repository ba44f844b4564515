#include "vitral/renderer.h"

#include "base/diag.h"

namespace vitral {

// Stand-in until the real renderer lands: only the instance is created, so
// a machine without a usable Vulkan driver already fails here.
bool renderer_init(Renderer* r, Window* w) {
    auto get = w->emb_get_proc_addr;
    if (!get) return false;
    auto create = (PFN_vkCreateInstance)get(nullptr, "vkCreateInstance");
    if (!create) return false;
    VkApplicationInfo app{};
    app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    app.pApplicationName = "vitral";
    app.apiVersion = VK_API_VERSION_1_3;
    VkInstanceCreateInfo ci{};
    ci.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    ci.pApplicationInfo = &app;
    ci.enabledExtensionCount = (uint32_t)w->emb_instance_exts.size();
    ci.ppEnabledExtensionNames = w->emb_instance_exts.data();
    VkResult res = create(&ci, nullptr, &r->instance);
    if (res != VK_SUCCESS) {
        base::vitral_log("CreateInstance: %d", (int)res);
        return false;
    }
    return true;
}

void renderer_destroy(Renderer* r) {
    if (r->instance) {
        // vkDestroyInstance through the loader's own export.
        vkDestroyInstance(r->instance, nullptr);
        r->instance = VK_NULL_HANDLE;
    }
}

}  // namespace vitral
