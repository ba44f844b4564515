// Renderer start-up and shut-down: instance, GPU choice, device, the first
// window target, text, pipeline and image cache, in the order the
// toolkit's users rely on; shut-down releases them in reverse.
#include "vitral/renderer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/arena.h"
#include "base/diag.h"
#include "vitral/gpu_choice.h"
#include "vitral/sdl.h"
#include "vitral/vk.h"
#include "vitral/widget.h"

namespace vitral {

// Brings up Vulkan for one Renderer in dependent stages and takes it down again. Both init
// functions set the headless flag and share renderer_start, where each stage reads what earlier
// ones stored in r: the current target and its surface, the instance, the GPU and queue family,
// then the device. A failing stage returns false at once and undoes little itself; what was made
// stays in r, where renderer_destroy finds it by testing handles for null. Lists queried from
// Vulkan live in base::g_scratch and are used only while a stage runs.
static void widgets_create(Window_Target* t) {
    t->widgets = widget_store_init();
}

// Accepts a target whose store is null, because widgets_create keeps the result of
// widget_store_init without checking it.
static void widgets_destroy(Window_Target* t) {
    if (t->widgets) widget_store_destroy(t->widgets);
    t->widgets = nullptr;
}

// Needs the global entry points from vk_load_global. Once the instance exists it stays in r even
// if loading its functions fails, so renderer_destroy still sees it.
bool vk_create_instance(Renderer* r, Window* w) {
    VkApplicationInfo app{};
    app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    app.pApplicationName = "vitral";
    app.applicationVersion = VK_MAKE_API_VERSION(0, 0, 1, 0);
    app.pEngineName = "vitral";
    app.engineVersion = VK_MAKE_API_VERSION(0, 0, 1, 0);
    // Dynamic rendering is core in Vulkan 1.3, so with this version it is enabled as a feature and
    // needs no extension name.
    app.apiVersion = VK_API_VERSION_1_3;
    base::Span<const char* const> exts;
    // A headless renderer has no SDL window to ask, so it reads the host's list too; left at its
    // default, that list is empty and no extension is enabled.
    if (w->embedded || r->headless) {
        exts = w->emb_instance_exts;
    } else if (!sdl_instance_extensions(w->handle, &exts)) {
        base::vitral_log("Vulkan_GetInstanceExtensions: %s", sdl_error());
        return false;
    }
    VkInstanceCreateInfo ci{};
    ci.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    ci.pApplicationInfo = &app;
    ci.enabledExtensionCount = (uint32_t)exts.size();
    ci.ppEnabledExtensionNames = exts.data();
    VkResult res = g_vk.vkCreateInstance(&ci, nullptr, &r->instance);
    if (res != VK_SUCCESS) {
        base::vitral_log("CreateInstance: %s", vk_result_name(res));
        // After a failed create the handle's content can't be relied on, and renderer_destroy
        // decides by this field whether there is an instance to destroy.
        r->instance = VK_NULL_HANDLE;
        return false;
    }
    return vk_load_instance(r->instance, !r->headless);
}

// The queue families of pd, with surface support on r->cur's surface for
// the graphics ones (a headless renderer needs none).
static base::Span<Gpu_Queue_Family> describe_families(Renderer* r, VkPhysicalDevice pd) {
    uint32_t n = 0;
    g_vk.vkGetPhysicalDeviceQueueFamilyProperties(pd, &n, nullptr);
    base::Span<VkQueueFamilyProperties> props =
        base::arena_array<VkQueueFamilyProperties>(base::g_scratch, n);
    // No families and no scratch memory look the same to the caller: an empty span.
    if (props.empty()) return {};
    g_vk.vkGetPhysicalDeviceQueueFamilyProperties(pd, &n, props.data());
    // The second call writes back how many entries it filled; the span is cut to that so unfilled
    // ones are not read.
    if (n < props.size()) props = props.first(n);
    base::Span<Gpu_Queue_Family> fams = base::arena_array<Gpu_Queue_Family>(base::g_scratch, props.size());
    if (fams.size() != props.size()) return {};
    for (uint32_t i = 0; i < props.size(); i++) {
        fams[i].flags = props[i].queueFlags;
        // Families without graphics keep their slot instead of being left out, because the
        // position in fams is the Vulkan family index. With a transfer family at 0 and a graphics
        // family at 1, only 1 is queried, and it is still found as 1.
        if (!(props[i].queueFlags & VK_QUEUE_GRAPHICS_BIT)) continue;
        if (r->headless) {
            fams[i].can_present = true;
            continue;
        }
        VkBool32 ok = VK_FALSE;
        VkResult res = g_vk.vkGetPhysicalDeviceSurfaceSupportKHR(pd, i, r->cur->surface, &ok);
        // A failed query counts as no present support, so an error rules out this family only and
        // not the whole device.
        fams[i].can_present = res == VK_SUCCESS && ok == VK_TRUE;
    }
    return fams;
}

// On false, *family is left as it was. Unless the renderer is headless, r->cur and its surface
// must exist, since describe_families queries them.
bool vk_find_graphics_present_family(Renderer* r, VkPhysicalDevice pd, uint32_t* family) {
    int32_t f = gpu_find_family(describe_families(r, pd));
    if (f < 0) return false;
    *family = (uint32_t)f;
    return true;
}

bool vk_pick_physical_device(Renderer* r) {
    uint32_t n = 0;
    VkResult res = g_vk.vkEnumeratePhysicalDevices(r->instance, &n, nullptr);
    base::Span<VkPhysicalDevice> pds = base::arena_array<VkPhysicalDevice>(base::g_scratch, n);
    if (res == VK_SUCCESS && n > 0 && !pds.empty()) {
        res = g_vk.vkEnumeratePhysicalDevices(r->instance, &n, pds.data());
        if (n < pds.size()) pds = pds.first(n);
    }
    // VK_INCOMPLETE is accepted: if a third GPU appears after two were counted, the first two are
    // still usable choices. An empty span here also covers exhausted scratch memory.
    if ((res != VK_SUCCESS && res != VK_INCOMPLETE) || n == 0 || pds.empty()) {
        base::vitral_log("no Vulkan-capable GPUs");
        return false;
    }
    // pds, descs and props run in parallel, so the index gpu_pick returns, and those it puts in
    // announced, select the same GPU in each.
    base::Span<Gpu_Desc> descs = base::arena_array<Gpu_Desc>(base::g_scratch, pds.size());
    base::Span<VkPhysicalDeviceProperties> props =
        base::arena_array<VkPhysicalDeviceProperties>(base::g_scratch, pds.size());
    base::Span<uint32_t> announced = base::arena_array<uint32_t>(base::g_scratch, pds.size());
    if (descs.size() != pds.size() || props.size() != pds.size() || announced.size() != pds.size()) {
        base::vitral_log("no Vulkan-capable GPUs");
        return false;
    }
    for (size_t i = 0; i < pds.size(); i++) {
        g_vk.vkGetPhysicalDeviceProperties(pds[i], &props[i]);
        Gpu_Desc& d = descs[i];
        // Borrows the string inside props, which therefore has to stay in place until the names
        // are printed below.
        d.name = props[i].deviceName;
        d.type = props[i].deviceType;
        d.api_version = props[i].apiVersion;
        // A first test with dynamic rendering assumed present, to learn whether type and version
        // alone rule the device out before its features are queried.
        if (gpu_usable(Gpu_Desc{"", d.type, d.api_version, true, {}})) {
            // Features of Vulkan 1.3 may only be asked of a 1.3 device.
            VkPhysicalDeviceDynamicRenderingFeatures dr{};
            dr.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DYNAMIC_RENDERING_FEATURES;
            VkPhysicalDeviceFeatures2 f2{};
            f2.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2;
            f2.pNext = &dr;
            g_vk.vkGetPhysicalDeviceFeatures2(pds[i], &f2);
            d.dynamic_rendering = dr.dynamicRendering == VK_TRUE;
        }
        // The second test uses the feature bit just read; only devices that pass it cost the
        // per-family surface queries.
        if (gpu_usable(d)) d.families = describe_families(r, pds[i]);
    }
    size_t n_announced = 0;
    Gpu_Choice c = gpu_pick(descs, announced, &n_announced);
    if (!r->headless) {
        for (size_t i = 0; i < n_announced; i++) {
            printf("vitral: gpu %s\n", descs[announced[i]].name);
            fflush(stdout);
        }
    }
    if (c.device < 0) {
        base::vitral_log("no Vulkan GPU with graphics + present support");
        return false;
    }
    // Both fields are written together and only on success; vk_create_device relies on the family
    // index belonging to this device.
    r->phys_device = pds[(size_t)c.device];
    r->queue_family_idx = c.family;
    return true;
}

// Looks at the picked GPU, so r->phys_device must be set. Failed queries, an empty list and
// exhausted scratch memory all answer false.
bool vk_has_device_ext(Renderer* r, const char* name) {
    uint32_t n = 0;
    if (g_vk.vkEnumerateDeviceExtensionProperties(r->phys_device, nullptr, &n, nullptr) != VK_SUCCESS)
        return false;
    base::Span<VkExtensionProperties> exts =
        base::arena_array<VkExtensionProperties>(base::g_scratch, n);
    if (exts.empty()) return false;
    VkResult res = g_vk.vkEnumerateDeviceExtensionProperties(r->phys_device, nullptr, &n, exts.data());
    if (res != VK_SUCCESS && res != VK_INCOMPLETE) return false;
    if (n < exts.size()) exts = exts.first(n);
    return ext_offered(exts, name);
}

bool vk_create_device(Renderer* r) {
    uint32_t n = 0;
    base::Span<VkExtensionProperties> offered;
    if (g_vk.vkEnumerateDeviceExtensionProperties(r->phys_device, nullptr, &n, nullptr) == VK_SUCCESS) {
        offered = base::arena_array<VkExtensionProperties>(base::g_scratch, n);
        if (!offered.empty()) {
            VkResult res =
                g_vk.vkEnumerateDeviceExtensionProperties(r->phys_device, nullptr, &n, offered.data());
            // Zeroing n makes the cut below give an empty list, so a failed query means no
            // extension is offered rather than a failed start.
            if (res != VK_SUCCESS && res != VK_INCOMPLETE) n = 0;
            offered = offered.first(n < offered.size() ? n : offered.size());
        }
    }
    // exts has to outlive vkCreateDevice, because the create info only points at its names.
    Device_Ext_Choice exts = choose_device_exts(offered, !r->headless);
    r->dmabuf_ok = exts.dmabuf_ok;
    r->dmabuf_foreign = exts.dmabuf_foreign;
    r->incremental_present = exts.incremental_present;

    float priority = 1.0f;
    VkDeviceQueueCreateInfo qi{};
    qi.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
    qi.queueFamilyIndex = r->queue_family_idx;
    qi.queueCount = 1;
    qi.pQueuePriorities = &priority;
    // Support alone is not enough: a 1.3 device allows dynamic rendering only if the feature is
    // enabled here, through the pNext chain.
    VkPhysicalDeviceDynamicRenderingFeatures dr{};
    dr.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DYNAMIC_RENDERING_FEATURES;
    dr.dynamicRendering = VK_TRUE;
    VkDeviceCreateInfo ci{};
    ci.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    ci.pNext = &dr;
    ci.queueCreateInfoCount = 1;
    ci.pQueueCreateInfos = &qi;
    ci.enabledExtensionCount = exts.count;
    ci.ppEnabledExtensionNames = exts.names;
    VkResult res = g_vk.vkCreateDevice(r->phys_device, &ci, nullptr, &r->device);
    if (res != VK_SUCCESS) {
        base::vitral_log("CreateDevice: %s", vk_result_name(res));
        r->device = VK_NULL_HANDLE;
        return false;
    }
    if (!vk_load_device(r->device, !r->headless)) return false;
    // Index 0 is the only queue, as one was requested. It belongs to the device and has no destroy
    // call of its own.
    g_vk.vkGetDeviceQueue(r->device, r->queue_family_idx, 0, &r->queue);
    return true;
}

// Steps 1 to 13 of start-up; a headless renderer skips the surface and
// draws into offscreen images of `format`.
[[nodiscard]] static bool renderer_start(Renderer* r, Window* w, VkFormat format) {
    // 1. The first target.
    auto* t = new (std::nothrow) Window_Target{};
    // The nothrow form of new reports exhaustion as null instead of throwing, which is why this
    // test is needed.
    if (!t) {
        base::vitral_log("out of memory for the window target");
        return false;
    }
    t->platform = w;
    t->window = w->handle;
    t->headless = r->headless;
    if (r->headless) t->swap_format = format;
    // The full-redraw path on request, to compare and measure against.
    const char* full = getenv("VITRAL_FULL_REDRAW");
    // Unset, empty and exactly "0" leave the option off; other text turns it on, even "00" or
    // "no".
    t->full_redraw = full && *full && strcmp(full, "0") != 0;
    widgets_create(t);
    // Until the push succeeds no list refers to t, so this path must free it by hand. From then on
    // renderer_destroy releases it through r->targets.
    if (!list_push(r->targets, t)) {
        widgets_destroy(t);
        delete t;
        base::vitral_log("out of memory for the window target");
        return false;
    }
    // Set before any Vulkan work because later stages, such as the present query in
    // describe_families, reach the surface through r->cur.
    r->cur = t;

    // 2. The loader entry point and the global entry points.
    PFN_vkGetInstanceProcAddr gipa = nullptr;
    if (w->embedded || r->headless) {
        gipa = w->emb_get_proc_addr;
    } else {
        gipa = sdl_get_proc_addr();
        if (!gipa) {
            base::vitral_log("Vulkan_GetVkGetInstanceProcAddr returned nil (window missing {.VULKAN} flag?)");
            return false;
        }
    }
    if (!vk_load_global(gipa)) return false;

    // 3. Instance.
    if (!vk_create_instance(r, w)) return false;
    base::startup_mark("instance");

    // 4. Surface.
    if (!r->headless) {
        // The surface has to exist before a GPU is picked, since present support is judged against
        // it.
        if (w->embedded) {
            if (!w->emb_create_surface || !w->emb_create_surface(r->instance, w->emb_user, &t->surface)) {
                base::vitral_log("embedded create_surface failed");
                return false;
            }
        } else if (!sdl_create_surface(w->handle, r->instance, &t->surface)) {
            base::vitral_log("Vulkan_CreateSurface: %s", sdl_error());
            return false;
        }
    }

    base::startup_mark("surface");
    // 5-8. GPU, memory properties, device, upload command pool.
    if (!vk_pick_physical_device(r)) return false;
    base::startup_mark("gpu choice");
    // vk_find_mem_type searches this copy, so it must be filled before the first buffer or image
    // memory is allocated.
    g_vk.vkGetPhysicalDeviceMemoryProperties(r->phys_device, &r->mem_props);
    if (!vk_create_device(r)) return false;
    if (!vk_make_command_pool(r, "device", &r->device_cmd_pool)) return false;
    base::startup_mark("device");

    // 9. Swapchain and per-target objects.
    if (!vk_create_swapchain(r, w)) return false;
    if (!target_create_sync(r)) return false;
    base::startup_mark("swapchain");

    // 10-13. Text, pipeline, image cache, the default descriptor set.
    if (!text_init(&r->text, r)) return false;
    base::startup_mark("text");
    // Comes after the swapchain because the pipeline is built for that swapchain's colour format.
    if (!pipeline_init(&r->pipeline, r)) {
        base::vitral_log("pipeline init failed");
        return false;
    }
    base::startup_mark("pipeline");
    if (!image_cache_init(&r->images, r)) {
        base::vitral_log("image cache init failed");
        return false;
    }
    base::startup_mark("image cache");
    if (!target_vk_init(r, t, &r->pipeline, &r->text)) {
        base::vitral_log("target_vk_init (primary) failed");
        return false;
    }
    base::startup_mark("target");
    return true;
}

// The undefined format is a placeholder; renderer_start copies format into the target only when
// headless.
bool renderer_init(Renderer* r, Window* w) {
    r->headless = false;
    return renderer_start(r, w, VK_FORMAT_UNDEFINED);
}

// The flag must be set before renderer_start, which branches on it from the first target onward.
bool renderer_init_headless(Renderer* r, Window* w, VkFormat format) {
    r->headless = true;
    return renderer_start(r, w, format);
}

// Expects an idle device. Makes t current first, because the swapchain and semaphore helpers are
// handed only r. Parts that need no device are released even when none was made, and t is deleted
// at the end, leaving r->cur dangling until the caller resets it.
static void target_release(Renderer* r, Window_Target* t) {
    r->cur = t;
    VkDevice d = r->device;
    if (d) {
        for (uint32_t s = 0; s < FRAMES_IN_FLIGHT; s++) {
            vk_free_buffer(r, &t->vertex_buf[s], &t->vertex_mem[s]);
            vk_free_buffer(r, &t->index_buf[s], &t->index_mem[s]);
            t->vertex_buf_bytes[s] = t->index_buf_bytes[s] = 0;
        }
        // The set goes back to its pool while the pool still exists; pipeline_destroy removes that
        // pool after all targets are gone.
        if (t->dset && r->pipeline.dset_pool)
            g_vk.vkFreeDescriptorSets(d, r->pipeline.dset_pool, 1, &t->dset);
        t->dset = VK_NULL_HANDLE;
    }
    batch_destroy(&t->batch);
    retain_destroy(&t->retain);
    if (d) {
        for (uint32_t s = 0; s < FRAMES_IN_FLIGHT; s++) {
            if (t->image_available[s]) g_vk.vkDestroySemaphore(d, t->image_available[s], nullptr);
            if (t->in_flight[s]) g_vk.vkDestroyFence(d, t->in_flight[s], nullptr);
            t->image_available[s] = VK_NULL_HANDLE;
            t->in_flight[s] = VK_NULL_HANDLE;
        }
        vk_destroy_render_finished_semaphores(r);
        if (t->cmd_pool) g_vk.vkDestroyCommandPool(d, t->cmd_pool, nullptr);
        t->cmd_pool = VK_NULL_HANDLE;
        // Vulkan requires a swapchain to be destroyed before the surface it was made for.
        vk_destroy_swapchain(r);
    }
    if (t->surface && r->instance) {
        // A surface from SDL goes back through SDL; one from the host's callback is destroyed
        // directly. Headless targets have a null surface and skip both.
        if (t->platform && !t->platform->embedded) {
            sdl_destroy_surface(r->instance, t->surface);
        } else if (g_vk.vkDestroySurfaceKHR) {
            g_vk.vkDestroySurfaceKHR(r->instance, t->surface, nullptr);
        }
    }
    t->surface = VK_NULL_HANDLE;
    widgets_destroy(t);
    // Only a window the target owns is destroyed, and only after its surface. Otherwise the record
    // stays with whoever supplied it, as with the w given to renderer_init.
    if (t->platform_owned && t->platform) {
        sdl_destroy_window(t->platform->handle);
        delete t->platform;
    }
    delete t;
}

void renderer_destroy(Renderer* r) {
    if (r->device) {
        // Objects still used by submitted work must not be destroyed, so all releases below depend
        // on this wait.
        g_vk.vkDeviceWaitIdle(r->device);
        image_cache_destroy(&r->images, r);
    }
    // The targets also go when no device was made: their surfaces belong
    // to the instance and must be destroyed before it.
    for (Window_Target* t : r->targets.span()) target_release(r, t);
    // Frees only the array of pointers; the targets themselves were deleted in the loop.
    list_free(r->targets);
    r->cur = nullptr;
    if (r->device) {
        pipeline_destroy(&r->pipeline, r);
        text_destroy(&r->text, r);
        if (r->device_cmd_pool) g_vk.vkDestroyCommandPool(r->device, r->device_cmd_pool, nullptr);
        r->device_cmd_pool = VK_NULL_HANDLE;
        g_vk.vkDestroyDevice(r->device, nullptr);
        r->device = VK_NULL_HANDLE;
    }
    // The entry point is tested as well, since start-up can stop before the instance functions are
    // loaded.
    if (r->instance && g_vk.vkDestroyInstance) g_vk.vkDestroyInstance(r->instance, nullptr);
    r->instance = VK_NULL_HANDLE;
    // Has to be last, as every destroy call above goes through the loaded entry points.
    vk_unload();
}

}  // namespace vitral
