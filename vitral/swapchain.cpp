// Window targets: the swapchain and its views, the per-target command
// buffers and synchronisation objects, the default descriptor set,
// re-creation on resize, and the offscreen images of headless targets.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/arena.h"
#include "base/diag.h"
#include "vitral/gpu_choice.h"
#include "vitral/renderer.h"
#include "vitral/vk.h"
#include "vitral/vk_image.h"

namespace vitral {

// Targets are matched by the address of their Window. Null means that no target was made for w;
// vk_recreate_swapchain then falls back on the current target.
Window_Target* target_for_window(Renderer* r, Window* w) {
    for (Window_Target* t : r->targets.span())
        if (t->platform == w) return t;
    return nullptr;
}

// ---- [headless] -------------------------------------------------------------

// Two offscreen colour images (one per frame slot) of the window's pixel
// size stand in for the swapchain images.
[[nodiscard]] static bool offscreen_create(Renderer* r, Window* w) {
    // Builds for r->cur, which vk_create_swapchain has checked. Headless targets choose no format
    // here, so t->swap_format must be set beforehand.
    Window_Target* t = r->cur;
    // Vulkan does not allow an image with a zero side, so each zero becomes 1 on its own: a 0 x
    // 600 window gets 1 x 600 images.
    VkExtent2D ext{w->size_px[0] ? w->size_px[0] : 1, w->size_px[1] ? w->size_px[1] : 1};
    for (uint32_t i = 0; i < FRAMES_IN_FLIGHT; i++) {
        VkImage img = VK_NULL_HANDLE;
        if (!vk_make_image(r, t->swap_format, ext.width, ext.height, 1,
                           VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT |
                               VK_IMAGE_USAGE_TRANSFER_DST_BIT,
                           "offscreen", &img, &t->offscreen_mem[i]))
            return false;
        // An image that did not get into swap_images would be missed by vk_destroy_swapchain, so
        // it is freed on the spot. Images pushed earlier stay listed and are released there.
        if (!list_push(t->swap_images, img)) {
            vk_free_image(r, &img, &t->offscreen_mem[i], nullptr);
            return false;
        }
    }
    t->swap_extent = ext;
    return true;
}

// ---- [target] ---------------------------------------------------------------

[[nodiscard]] static bool create_views(Renderer* r) {
    // Appends one view per image, so swap_views[i] shows swap_images[i] only if the list was empty
    // at the start. After a failure the views already pushed remain for vk_destroy_swapchain.
    Window_Target* t = r->cur;
    for (uint32_t i = 0; i < t->swap_images.len; i++) {
        VkImageView view = VK_NULL_HANDLE;
        if (!vk_make_view(r, t->swap_images[i], t->swap_format, 1, "swap", &view)) return false;
        if (!list_push(t->swap_views, view)) {
            g_vk.vkDestroyImageView(r->device, view, nullptr);
            return false;
        }
    }
    return true;
}

// A surface property's list in scratch memory, by the usual two calls: the
// count, then the values (fewer when the surface reports fewer the second
// time). False after printing "vitral: <call>: %v".
template <typename T, typename Get>
[[nodiscard]] static bool surface_list(Get get, const char* call, base::Span<T>* out) {
    uint32_t n = 0;
    VkResult res = get(&n, nullptr);
    base::Span<T> list = base::arena_array<T>(base::g_scratch, n);
    // A count of zero skips the second call and yields an empty list with success; the caller has
    // to deal with it, as vk_create_swapchain does when no format can be chosen.
    if (res == VK_SUCCESS && n > 0) {
        res = get(&n, list.data());
        if (n < list.size()) list = list.first(n);
    }
    // VK_INCOMPLETE means the surface had more entries by the second call than there was room for.
    // The ones received are valid, so it counts as success.
    if (res != VK_SUCCESS && res != VK_INCOMPLETE) {
        base::vitral_log("%s: %s", call, vk_result_name(res));
        return false;
    }
    *out = list;
    return true;
}

// Fills the current target's swapchain, images and views. It releases nothing, so whatever the
// target held must be gone first, and on failure it leaves the parts built so far;
// vk_recreate_swapchain calls vk_destroy_swapchain for both purposes.
bool vk_create_swapchain(Renderer* r, Window* w) {
    Window_Target* t = r->cur;
    if (!t) return false;
    if (t->headless) return offscreen_create(r, w) && create_views(r);

    // Queried anew for each swapchain, because the extent, transform and image limits of a surface
    // can change with its window.
    VkSurfaceCapabilitiesKHR caps{};
    VkResult res = g_vk.vkGetPhysicalDeviceSurfaceCapabilitiesKHR(r->phys_device, t->surface, &caps);
    if (res != VK_SUCCESS) {
        base::vitral_log("GetPhysicalDeviceSurfaceCapabilitiesKHR: %s", vk_result_name(res));
        return false;
    }
    base::Span<VkSurfaceFormatKHR> formats;
    auto get_formats = [&](uint32_t* n, VkSurfaceFormatKHR* out) {
        return g_vk.vkGetPhysicalDeviceSurfaceFormatsKHR(r->phys_device, t->surface, n, out);
    };
    if (!surface_list(get_formats, "GetPhysicalDeviceSurfaceFormatsKHR", &formats)) return false;
    base::Span<VkPresentModeKHR> modes;
    auto get_modes = [&](uint32_t* n, VkPresentModeKHR* out) {
        return g_vk.vkGetPhysicalDeviceSurfacePresentModesKHR(r->phys_device, t->surface, n, out);
    };
    if (!surface_list(get_modes, "GetPhysicalDeviceSurfacePresentModesKHR", &modes)) return false;

    VkSurfaceFormatKHR format{};
    if (!choose_surface_format(formats, &format)) {
        base::vitral_log("CreateSwapchainKHR: the surface reports no format");
        return false;
    }
    VkExtent2D extent = choose_extent(caps, w->size_px);
    VkPresentModeKHR mode = choose_present_mode(
        modes, bench_uncap_from_env(getenv("VITRAL_BENCH_UNCAP")), r->lazy_present);

    VkSwapchainCreateInfoKHR ci{};
    ci.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
    ci.surface = t->surface;
    ci.minImageCount = choose_image_count(caps);
    ci.imageFormat = format.format;
    ci.imageColorSpace = format.colorSpace;
    ci.imageExtent = extent;
    ci.imageArrayLayers = 1;
    // The transfer usage is needed because the retained image reaches the acquired one by a copy,
    // not by a draw.
    ci.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    ci.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    // Passing the current transform back tells the presentation engine that no further rotation is
    // wanted.
    ci.preTransform = caps.currentTransform;
    ci.compositeAlpha = choose_composite_alpha(caps.supportedCompositeAlpha);
    ci.presentMode = mode;
    // Clipping lets the driver skip pixels hidden by other windows, so the contents of a presented
    // image must not be relied on.
    ci.clipped = VK_TRUE;
    // No old swapchain is handed over: vk_recreate_swapchain has destroyed it by now, and a
    // surface can have just one live swapchain that is not retired.
    ci.oldSwapchain = VK_NULL_HANDLE;
    res = g_vk.vkCreateSwapchainKHR(r->device, &ci, nullptr, &t->swapchain);
    if (res != VK_SUCCESS) {
        base::vitral_log("CreateSwapchainKHR: %s", vk_result_name(res));
        // vk_destroy_swapchain destroys whatever handle is not null, so a failed creation must
        // leave null here.
        t->swapchain = VK_NULL_HANDLE;
        return false;
    }
    // The mode is kept on the renderer while format and extent belong to the target; with several
    // windows it is that of the swapchain created last.
    r->present_mode = mode;
    t->swap_format = format.format;
    t->swap_extent = extent;

    uint32_t n_images = 0;
    res = g_vk.vkGetSwapchainImagesKHR(r->device, t->swapchain, &n_images, nullptr);
    if (res == VK_SUCCESS && n_images > 0) {
        // Vulkan writes the handles straight into the list's storage, so the room is reserved
        // first and len is set by hand once the count is known.
        if (!list_reserve(t->swap_images, n_images)) return false;
        res = g_vk.vkGetSwapchainImagesKHR(r->device, t->swapchain, &n_images, t->swap_images.ptr);
        if (n_images > t->swap_images.cap) n_images = t->swap_images.cap;
        t->swap_images.len = n_images;
    }
    if (res != VK_SUCCESS && res != VK_INCOMPLETE) {
        base::vitral_log("GetSwapchainImagesKHR: %s", vk_result_name(res));
        // Dropping the length keeps later loops from making views for handles that were not
        // delivered.
        t->swap_images.len = 0;
        return false;
    }
    return create_views(r);
}

// Frees the image and marks the diff state invalid together. If prev stayed valid, the next frame
// could be planned as Copy or Partial on top of pixels that no longer exist.
void target_destroy_retained(Renderer* r) {
    Window_Target* t = r->cur;
    if (!t || !r->device) return;
    vk_free_image(r, &t->retained_image, &t->retained_mem, &t->retained_view);
    t->retained_extent = {0, 0};
    retain_invalidate(&t->retain);
}

// Copes with a half-built target and with repeated calls, since null handles are skipped and
// handles and lists are emptied. Views go before their images, and images before their memory or
// swapchain. The render_finished semaphores are released separately.
void vk_destroy_swapchain(Renderer* r) {
    Window_Target* t = r->cur;
    if (!t || !r->device) return;
    // The retained image has the swapchain's size and format.
    target_destroy_retained(r);
    // A held image goes with its swapchain; its acquisition left the slot's
    // semaphore signalled, so that semaphore is replaced (the callers wait
    // for the device first).
    t->shown_valid = false;  // a new swapchain's images show nothing yet
    if (t->image_held) {
        // Frame slots alternate with the parity of the frame counter: frame 6 uses slot 0, frame 7
        // slot 1.
        uint32_t slot = (uint32_t)(t->frame & 1);
        if (t->image_available[slot]) g_vk.vkDestroySemaphore(r->device, t->image_available[slot], nullptr);
        // The null marks the slot for vk_recreate_swapchain, which makes a new semaphore wherever
        // it finds one missing.
        t->image_available[slot] = VK_NULL_HANDLE;
        t->image_held = false;
    }
    for (VkImageView v : t->swap_views.span())
        if (v) g_vk.vkDestroyImageView(r->device, v, nullptr);
    list_free(t->swap_views);
    // Offscreen images belong to the target and are destroyed one by one. Swapchain images belong
    // to the swapchain and go with it, so they must not be destroyed here.
    if (t->headless) {
        for (VkImage img : t->swap_images.span())
            if (img) g_vk.vkDestroyImage(r->device, img, nullptr);
        for (VkDeviceMemory& m : t->offscreen_mem) {
            if (m) g_vk.vkFreeMemory(r->device, m, nullptr);
            m = VK_NULL_HANDLE;
        }
    }
    list_free(t->swap_images);
    if (t->swapchain) g_vk.vkDestroySwapchainKHR(r->device, t->swapchain, nullptr);
    t->swapchain = VK_NULL_HANDLE;
}

[[nodiscard]] static bool make_semaphore(Renderer* r, const char* what, VkSemaphore* out) {
    VkSemaphoreCreateInfo si{};
    si.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
    VkResult res = g_vk.vkCreateSemaphore(r->device, &si, nullptr, out);
    if (res != VK_SUCCESS) {
        vk_log_failure("CreateSemaphore", what, res);
        *out = VK_NULL_HANDLE;
        return false;
    }
    return true;
}

// The device must be done with the semaphores, presentation included. Without a device only the
// list is dropped.
void vk_destroy_render_finished_semaphores(Renderer* r) {
    Window_Target* t = r->cur;
    if (!t) return;
    if (r->device)
        for (VkSemaphore s : t->render_finished.span())
            if (s) g_vk.vkDestroySemaphore(r->device, s, nullptr);
    list_free(t->render_finished);
}

// Makes one semaphore per swapchain image, not per frame slot: a slot's fence says nothing about
// when presentation has finished waiting on its semaphore. Rebuilding from scratch keeps the count
// equal to swap_images.len, which may differ after a resize.
bool vk_create_render_finished_semaphores(Renderer* r) {
    Window_Target* t = r->cur;
    vk_destroy_render_finished_semaphores(r);
    for (uint32_t i = 0; i < t->swap_images.len; i++) {
        char what[32];
        snprintf(what, sizeof what, "render_finished %d", (int)i);
        VkSemaphore s = VK_NULL_HANDLE;
        if (!make_semaphore(r, what, &s)) return false;
        if (!list_push(t->render_finished, s)) {
            g_vk.vkDestroySemaphore(r->device, s, nullptr);
            return false;
        }
    }
    return true;
}

// Needs the swapchain to exist already, because the last step sizes render_finished by its images.
// On failure, the objects made so far stay on the target.
bool target_create_sync(Renderer* r) {
    Window_Target* t = r->cur;
    if (!vk_make_command_pool(r, "target", &t->cmd_pool)) return false;
    VkCommandBufferAllocateInfo ai{};
    ai.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    ai.commandPool = t->cmd_pool;
    ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    ai.commandBufferCount = FRAMES_IN_FLIGHT;
    VkResult res = g_vk.vkAllocateCommandBuffers(r->device, &ai, t->cmd_buffers);
    if (res != VK_SUCCESS) {
        base::vitral_log("AllocateCommandBuffers: %s", vk_result_name(res));
        for (VkCommandBuffer& cb : t->cmd_buffers) cb = VK_NULL_HANDLE;
        return false;
    }
    for (uint32_t i = 0; i < FRAMES_IN_FLIGHT; i++) {
        if (!make_semaphore(r, "image_available", &t->image_available[i])) return false;
        VkFenceCreateInfo fi{};
        fi.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
        // A fence created signalled lets a wait before the slot's first submission return at once.
        fi.flags = VK_FENCE_CREATE_SIGNALED_BIT;
        res = g_vk.vkCreateFence(r->device, &fi, nullptr, &t->in_flight[i]);
        if (res != VK_SUCCESS) {
            base::vitral_log("CreateFence (in_flight): %s", vk_result_name(res));
            t->in_flight[i] = VK_NULL_HANDLE;
            return false;
        }
    }
    return vk_create_render_finished_semaphores(r);
}

bool target_vk_init(Renderer* r, Window_Target* t, Pipeline* p, Text* text) {
    (void)text;
    // The set comes from the pipeline's pool and layout, and points at the glyph atlas from the
    // start.
    if (!vk_alloc_set(r, p->dset_pool, p->dset_layout, "target", &t->dset)) return false;
    vk_write_image_set(r, t->dset, r->text.atlas_view);
    return true;
}

// Points every target's default set at the current atlas view, for use when that view has been
// replaced. Before both view and sampler exist there is nothing valid to write, so it returns
// early.
void targets_write_atlas_set(Renderer* r) {
    if (!r->text.atlas_view || !r->pipeline.sampler) return;
    for (Window_Target* t : r->targets.span())
        if (t->dset) vk_write_image_set(r, t->dset, r->text.atlas_view);
}

bool target_wait_slot(Renderer* r, Window_Target* t, uint32_t slot) {
    // Only an armed slot has work to wait for. Waiting without a timeout on a fence that was reset
    // but never submitted would block forever.
    if (!t->fence_armed[slot]) return true;
    VkResult res = g_vk.vkWaitForFences(r->device, 1, &t->in_flight[slot], VK_TRUE, UINT64_MAX);
    if (res != VK_SUCCESS) {
        base::vitral_log("WaitForFences: %s", vk_result_name(res));
        return false;
    }
    // Disarmed only after a successful wait, so a later call after a failure waits again.
    t->fence_armed[slot] = false;
    return true;
}

// Makes w's target current and leaves it so on return. The device is idled first because the old
// images and semaphores may still be in use.
bool vk_recreate_swapchain(Renderer* r, Window* w) {
    Window_Target* t = target_for_window(r, w);
    if (t) r->cur = t;
    t = r->cur;
    if (!t || !r->device) return false;
    VkResult res = g_vk.vkDeviceWaitIdle(r->device);
    if (res != VK_SUCCESS) base::vitral_log("DeviceWaitIdle: %s", vk_result_name(res));
    vk_destroy_swapchain(r);
    // The swapchain comes first, since its image count decides how many semaphores are made.
    bool ok = vk_create_swapchain(r, w) && vk_create_render_finished_semaphores(r);
    // A semaphore that an acquisition signalled for a frame that was never
    // submitted would be signalled twice; it is replaced while the device
    // is idle.
    for (uint32_t i = 0; ok && i < FRAMES_IN_FLIGHT; i++) {
        if (t->image_available[i]) continue;
        ok = make_semaphore(r, "image_available", &t->image_available[i]);
    }
    // A failure at any step removes the partial swapchain, so the target holds either a complete
    // one or none, and swapchain_stale records which.
    if (!ok) {
        vk_destroy_swapchain(r);
        vk_destroy_render_finished_semaphores(r);
    }
    t->swapchain_stale = !ok;
    return ok;
}

// ---- [headless] -------------------------------------------------------------

bool renderer_read_pixels(Renderer* r, base::Span<uint8_t> out) {
    // Reads back the last completed frame of a headless target. With frame at 0 nothing has been
    // drawn yet, so there is nothing to read.
    Window_Target* t = r->cur;
    if (!t || !t->headless || t->frame == 0 || !r->device) return false;
    // The counter has already moved past the finished frame: with frame at 3, the last one was
    // number 2, in slot 0.
    uint32_t slot = (uint32_t)((t->frame - 1) & 1);
    if (slot >= t->swap_images.len) return false;
    uint64_t w = t->swap_extent.width, h = t->swap_extent.height;
    // Four bytes a pixel in swap_format's channel order, so 800 x 600 needs 1,920,000 bytes. The
    // 64-bit operands keep the product from wrapping; a larger out keeps its tail untouched.
    uint64_t bytes = w * h * 4;
    if (out.size() < bytes) return false;
    // An unfinished frame's pixels are not to be read.
    if (!target_wait_slot(r, t, slot)) return false;
    VkBuffer buf;
    VkDeviceMemory mem;
    if (!vk_make_buffer(r, bytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT, &buf, &mem)) return false;
    VkCommandBuffer cb;
    bool ok = vk_one_shot_begin(r, &cb);
    if (ok) {
        // The zeroed row length and image height mean tightly packed rows, which lets one memcpy
        // move the whole picture.
        VkBufferImageCopy region{};
        region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.imageExtent = {(uint32_t)w, (uint32_t)h, 1};
        // No layout transition happens here: the frame must have left its image in
        // TRANSFER_SRC_OPTIMAL.
        g_vk.vkCmdCopyImageToBuffer(cb, t->swap_images[slot], VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                                    buf, 1, &region);
        // Waiting for the copy does not by itself make its writes visible to the CPU; this barrier
        // does, before the buffer is mapped.
        VkMemoryBarrier mb{};
        mb.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
        mb.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        mb.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
        g_vk.vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0,
                                  1, &mb, 0, nullptr, 0, nullptr);
        ok = vk_one_shot_end(r, cb);
    }
    void* p = nullptr;
    if (ok) {
        VkResult res = g_vk.vkMapMemory(r->device, mem, 0, bytes, 0, &p);
        if (res == VK_SUCCESS) {
            memcpy(out.data(), p, bytes);
            g_vk.vkUnmapMemory(r->device, mem);
        } else {
            base::vitral_log("MapMemory: %s", vk_result_name(res));
            ok = false;
        }
    }
    // Failures after the buffer was made only clear ok and fall through to here, so the buffer is
    // released on every such path.
    vk_free_buffer(r, &buf, &mem);
    return ok;
}

}  // namespace vitral
