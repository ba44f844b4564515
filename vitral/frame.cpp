// The frame cycle: frame_begin waits for the slot, acquires an image and
// resets the per-frame state; frame_end draws the overlays, uploads text,
// fills the slot's buffers, records one command buffer with dynamic
// rendering, submits it and presents.
#include <cstring>

#include "base/diag.h"
#include "vitral/gpu_choice.h"
#include "vitral/renderer.h"
#include "vitral/retain.h"
#include "vitral/vk.h"
#include "vitral/vk_image.h"

namespace vitral {

// The image acquired for a frame that will not be submitted stays
// acquired, and its semaphore stays signalled: both are given up by
// re-creating the swapchain (and that semaphore) before the next frame.
static void forget_acquired_image(Renderer* r, Window_Target* t, uint32_t slot) {
    VkResult res = g_vk.vkDeviceWaitIdle(r->device);
    if (res != VK_SUCCESS) base::vitral_log("DeviceWaitIdle: %s", vk_result_name(res));
    if (t->image_available[slot]) g_vk.vkDestroySemaphore(r->device, t->image_available[slot], nullptr);
    t->image_available[slot] = VK_NULL_HANDLE;
    t->swapchain_stale = true;
}

static bool target_ready(const Window_Target* t) {
    if (t->headless) return t->swap_images.len == FRAMES_IN_FLIGHT && t->swap_views.len == FRAMES_IN_FLIGHT;
    return t->swapchain && !t->swapchain_stale && t->swap_images.len > 0 &&
           t->swap_views.len == t->swap_images.len &&
           t->render_finished.len == t->swap_images.len && t->image_available[0] &&
           t->image_available[1];
}

bool frame_begin(Renderer* r, Window* w) {
    if (!r || !r->device) return false;
    if (Window_Target* found = target_for_window(r, w)) r->cur = found;
    Window_Target* t = r->cur;
    if (!t || t->frame_valid) return false;
    uint32_t slot = (uint32_t)(t->frame & 1);
    bool zero_size = w->size_px[0] == 0 || w->size_px[1] == 0;

    if (!target_ready(t)) {
        // An earlier re-creation failed or a frame was abandoned.
        if (zero_size || t->headless) return false;
        if (!vk_recreate_swapchain(r, w)) return false;
    }

    if (!target_wait_slot(r, t, slot)) return false;

    uint32_t image = slot;
    if (t->image_held) {
        // The last frame changed nothing and kept its image: it is this one's.
        image = t->cur_image;
        t->image_held = false;
    } else if (!t->headless) {
        VkResult res = g_vk.vkAcquireNextImageKHR(r->device, t->swapchain, UINT64_MAX,
                                                  t->image_available[slot], VK_NULL_HANDLE, &image);
        if (res == VK_ERROR_OUT_OF_DATE_KHR) {
            // A failed rebuild has printed its line; the next frame tries again.
            if (!zero_size) (void)vk_recreate_swapchain(r, w);
            return false;
        }
        if (res != VK_SUCCESS && res != VK_SUBOPTIMAL_KHR) {
            base::vitral_log("AcquireNextImageKHR: %s", vk_result_name(res));
            return false;
        }
        if (image >= t->swap_images.len) {
            forget_acquired_image(r, t, slot);
            return false;
        }
    }

    VkResult res = g_vk.vkResetFences(r->device, 1, &t->in_flight[slot]);
    if (res != VK_SUCCESS) {
        base::vitral_log("ResetFences: %s", vk_result_name(res));
        if (!t->headless) forget_acquired_image(r, t, slot);
        return false;
    }
    t->cur_slot = slot;
    t->cur_image = image;

    for (float& c : t->frame_clear) c = 0;
    t->fb_size[0] = w->size_logical[0];
    t->fb_size[1] = w->size_logical[1];
    t->fb_size_px[0] = w->size_px[0];
    t->fb_size_px[1] = w->size_px[1];
    t->scale = w->scale;
    t->frame_valid = true;
    t->overlays = Overlay_List{};
    r->wrap_cache = nullptr;
    t->alpha_multiplier = 1.0f;
    batch_begin(r);
    return true;
}

// Makes the slot's buffer hold at least `bytes`: a larger one replaces it,
// sized to the next power of two. False leaves the slot without a buffer.
[[nodiscard]] static bool ensure_buffer(Renderer* r, VkBuffer* buf, VkDeviceMemory* mem, uint64_t* cap,
                          uint64_t bytes, VkBufferUsageFlags usage) {
    if (bytes <= *cap && *buf) return true;
    vk_free_buffer(r, buf, mem);
    *cap = 0;
    uint64_t size = grow_pow2(bytes);
    if (size == 0 || !vk_make_buffer(r, size, usage, buf, mem)) return false;
    *cap = size;
    return true;
}

// The layout changes of the frame's image. Into the attachment layout, from
// the stage the acquisition semaphore is waited at, so that the change is
// ordered after the presentation engine has let go of the image; after
// drawing, for the read-back of a headless target or for presentation.
static constexpr Layout_Change TO_ATTACHMENT = {
    VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
    0, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
    VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT};
static constexpr Layout_Change TO_READ_BACK = {
    VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
    VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT,
    VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT};
static constexpr Layout_Change TO_PRESENT = {
    VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR,
    VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, 0,
    VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT};

// Dynamic rendering into one colour view over the whole target, with the
// viewport flipped so that y runs down as in the batch.
static void begin_rendering(const Window_Target* t, VkCommandBuffer cb, VkImageView view,
                            VkAttachmentLoadOp load) {
    VkRenderingAttachmentInfo att{};
    att.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
    att.imageView = view;
    att.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    att.resolveMode = VK_RESOLVE_MODE_NONE;
    att.loadOp = load;
    att.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    memcpy(att.clearValue.color.float32, t->frame_clear, sizeof t->frame_clear);
    VkRenderingInfo ri{};
    ri.sType = VK_STRUCTURE_TYPE_RENDERING_INFO;
    ri.renderArea = {{0, 0}, t->swap_extent};
    ri.layerCount = 1;
    ri.viewMask = 0;
    ri.colorAttachmentCount = 1;
    ri.pColorAttachments = &att;
    g_vk.vkCmdBeginRendering(cb, &ri);
    VkViewport vp{0, (float)t->swap_extent.height, (float)t->swap_extent.width,
                  -(float)t->swap_extent.height, 0, 1};
    g_vk.vkCmdSetViewport(cb, 0, 1, &vp);
}

// Sets the scissor unless it is the one already set: a CPU rasteriser
// stores its whole state again at every scissor command, even an unchanged
// one.
static void set_scissor(VkCommandBuffer cb, const VkRect2D& sc, VkRect2D* current) {
    if (current->offset.x == sc.offset.x && current->offset.y == sc.offset.y &&
        current->extent.width == sc.extent.width && current->extent.height == sc.extent.height)
        return;
    g_vk.vkCmdSetScissor(cb, 0, 1, &sc);
    *current = sc;
}

// The one pipeline, the framebuffer size it maps from, and this slot's
// vertex and index buffers.
static void bind_pipeline_and_buffers(Renderer* r, Window_Target* t, VkCommandBuffer cb, uint32_t slot) {
    g_vk.vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, r->pipeline.pipeline);
    const float push[4] = {(float)t->fb_size[0], (float)t->fb_size[1], 0, 0};
    g_vk.vkCmdPushConstants(cb, r->pipeline.pipe_layout, VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof push,
                            push);
    VkDeviceSize offset = 0;
    g_vk.vkCmdBindVertexBuffers(cb, 0, 1, &t->vertex_buf[slot], &offset);
    g_vk.vkCmdBindIndexBuffer(cb, t->index_buf[slot], 0, VK_INDEX_TYPE_UINT32);
}

static void record_draws(Renderer* r, Window_Target* t, VkCommandBuffer cb, uint32_t slot) {
    const Batch& b = t->batch;
    bind_pipeline_and_buffers(r, t, cb, slot);
    VkDescriptorSet bound = VK_NULL_HANDLE;
    VkRect2D scissor{{-1, -1}, {0, 0}};  // none set yet
    for (uint32_t i = 0; i < b.ranges.len; i++) {
        const Batch_Range& rg = b.ranges[i];
        uint32_t end = i + 1 < b.ranges.len ? b.ranges[i + 1].index_start : b.indices.len;
        // Ranges are in index order; anything else is skipped, not drawn.
        if (end <= rg.index_start || end > b.indices.len) continue;
        if (rg.clip[2] == 0 || rg.clip[3] == 0) continue;
        VkDescriptorSet set = rg.bind_group ? rg.bind_group : t->dset;
        if (!set) continue;
        if (set != bound) {
            g_vk.vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, r->pipeline.pipe_layout,
                                         0, 1, &set, 0, nullptr);
            bound = set;
        }
        VkRect2D sc{{(int32_t)(rg.clip[0] > INT32_MAX ? INT32_MAX : rg.clip[0]),
                     (int32_t)(rg.clip[1] > INT32_MAX ? INT32_MAX : rg.clip[1])},
                    {rg.clip[2], rg.clip[3]}};
        set_scissor(cb, sc, &scissor);
        g_vk.vkCmdDrawIndexed(cb, end - rg.index_start, 1, rg.index_start, 0, 0);
    }
}

// Resets the slot's command buffer and begins it for one submission.
[[nodiscard]] static bool begin_commands(VkCommandBuffer cb) {
    VkResult res = g_vk.vkResetCommandBuffer(cb, 0);
    if (res != VK_SUCCESS) {
        base::vitral_log("ResetCommandBuffer: %s", vk_result_name(res));
        return false;
    }
    return vk_begin_one_time(cb, nullptr);
}

// The draws of t->retain.draws (a partial frame's, or the runs of a full
// one), each with its scissor and set.
static void record_listed_draws(Renderer* r, Window_Target* t, VkCommandBuffer cb, uint32_t slot) {
    const Retain_State& s = t->retain;
    bind_pipeline_and_buffers(r, t, cb, slot);
    VkDescriptorSet bound = VK_NULL_HANDLE;
    VkRect2D scissor{{-1, -1}, {0, 0}};  // none set yet
    for (const Retain_Draw& d : s.draws.span()) {
        if (d.count == 0 || d.scissor[2] == 0 || d.scissor[3] == 0 || !d.set) continue;
        if (d.set != bound) {
            g_vk.vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, r->pipeline.pipe_layout,
                                         0, 1, &d.set, 0, nullptr);
            bound = d.set;
        }
        VkRect2D sc{{(int32_t)d.scissor[0], (int32_t)d.scissor[1]}, {d.scissor[2], d.scissor[3]}};
        set_scissor(cb, sc, &scissor);
        g_vk.vkCmdDrawIndexed(cb, d.count, 1, d.first, 0, 0);
    }
}

// `ordered`: the frame is drawn in the runs of retain_order, else range by
// range.
[[nodiscard]] static bool record_frame(Renderer* r, Window_Target* t, uint32_t slot, bool draw,
                                       bool ordered) {
    VkCommandBuffer cb = t->cmd_buffers[slot];
    VkImage image = t->swap_images[t->cur_image];
    if (!begin_commands(cb)) return false;
    vk_image_barrier(cb, image, 1, TO_ATTACHMENT);

    begin_rendering(t, cb, t->swap_views[t->cur_image], VK_ATTACHMENT_LOAD_OP_CLEAR);
    if (draw) {
        if (ordered) record_listed_draws(r, t, cb, slot);
        else record_draws(r, t, cb, slot);
    }
    g_vk.vkCmdEndRendering(cb);

    vk_image_barrier(cb, image, 1, t->headless ? TO_READ_BACK : TO_PRESENT);
    VkResult res = g_vk.vkEndCommandBuffer(cb);
    if (res != VK_SUCCESS) {
        base::vitral_log("EndCommandBuffer: %s", vk_result_name(res));
        return false;
    }
    return true;
}

// ---- retained frames ---------------------------------------------------------

// The retained image's layout changes: into the attachment layout after the
// previous frame's copy has read it (or discarding it), and back for the
// copy; the acquired image's around the copy, for presentation or the
// read-back of a headless target.
static constexpr Layout_Change RETAINED_TO_ATTACHMENT = {
    VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
    0, VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
    VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT};
static constexpr Layout_Change RETAINED_DISCARD = {
    VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
    0, VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
    VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT};
static constexpr Layout_Change RETAINED_TO_COPY = {
    VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
    VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT,
    VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT};
static constexpr Layout_Change SWAP_TO_COPY = {
    VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
    0, VK_ACCESS_TRANSFER_WRITE_BIT,
    VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT};
static constexpr Layout_Change SWAP_COPY_TO_PRESENT = {
    VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR,
    VK_ACCESS_TRANSFER_WRITE_BIT, 0,
    VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT};
static constexpr Layout_Change SWAP_COPY_TO_READ_BACK = {
    VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
    VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT,
    VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT};

// Makes t's retained image match the swapchain; false when it cannot be
// made (the frame then takes the full-redraw path).
[[nodiscard]] static bool ensure_retained(Renderer* r, Window_Target* t) {
    if (t->retained_image && t->retained_extent.width == t->swap_extent.width &&
        t->retained_extent.height == t->swap_extent.height)
        return true;
    if (t->retained_image) {
        // Frames in flight may still copy from it.
        g_vk.vkDeviceWaitIdle(r->device);
        target_destroy_retained(r);
    }
    if (t->swap_extent.width == 0 || t->swap_extent.height == 0) return false;
    if (!vk_make_image(r, t->swap_format, t->swap_extent.width, t->swap_extent.height, 1,
                       VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT,
                       "retained", &t->retained_image, &t->retained_mem))
        return false;
    if (!vk_make_view(r, t->retained_image, t->swap_format, 1, "retained", &t->retained_view)) {
        vk_free_image(r, &t->retained_image, &t->retained_mem, nullptr);
        return false;
    }
    t->retained_extent = t->swap_extent;
    t->retained_fresh = true;
    retain_invalidate(&t->retain);
    return true;
}

// The draws of a partial frame: the damage is cleared, then every quad
// touching it is drawn again under scissors cut to it.
static void record_partial(Renderer* r, Window_Target* t, VkCommandBuffer cb, uint32_t slot,
                           bool draw) {
    const Retain_State& s = t->retain;
    VkClearAttachment ca{};
    ca.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
    ca.colorAttachment = 0;
    memcpy(ca.clearValue.color.float32, t->frame_clear, sizeof t->frame_clear);
    for (const Damage_Rect& d : s.damage.span()) {
        VkClearRect cr{};
        cr.rect = {{d.x0, d.y0}, {(uint32_t)(d.x1 - d.x0), (uint32_t)(d.y1 - d.y0)}};
        cr.baseArrayLayer = 0;
        cr.layerCount = 1;
        g_vk.vkCmdClearAttachments(cb, 1, &ca, 1, &cr);
    }
    if (!draw || s.draw_indices.len == 0) return;
    record_listed_draws(r, t, cb, slot);
}

// One command buffer for a retained frame: draw into the retained image
// as the mode says (nothing for a copy), then copy it into the acquired
// image.
[[nodiscard]] static bool record_retained(Renderer* r, Window_Target* t, uint32_t slot, Frame_Mode mode,
                            bool draw, bool ordered) {
    VkCommandBuffer cb = t->cmd_buffers[slot];
    VkImage image = t->swap_images[t->cur_image];
    if (!begin_commands(cb)) return false;
    if (mode != Frame_Mode::Copy) {
        bool discard = mode == Frame_Mode::Full || t->retained_fresh;
        vk_image_barrier(cb, t->retained_image, 1, discard ? RETAINED_DISCARD : RETAINED_TO_ATTACHMENT);
        begin_rendering(t, cb, t->retained_view,
                        mode == Frame_Mode::Full ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_LOAD);
        if (draw && mode == Frame_Mode::Full) {
            if (ordered) record_listed_draws(r, t, cb, slot);
            else record_draws(r, t, cb, slot);
        }
        if (mode == Frame_Mode::Partial) record_partial(r, t, cb, slot, draw);
        g_vk.vkCmdEndRendering(cb);
        vk_image_barrier(cb, t->retained_image, 1, RETAINED_TO_COPY);
    }
    vk_image_barrier(cb, image, 1, SWAP_TO_COPY);
    VkImageCopy region{};
    region.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.extent = {t->swap_extent.width, t->swap_extent.height, 1};
    g_vk.vkCmdCopyImage(cb, t->retained_image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, image,
                        VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    vk_image_barrier(cb, image, 1, t->headless ? SWAP_COPY_TO_READ_BACK : SWAP_COPY_TO_PRESENT);
    VkResult res = g_vk.vkEndCommandBuffer(cb);
    if (res != VK_SUCCESS) {
        base::vitral_log("EndCommandBuffer: %s", vk_result_name(res));
        return false;
    }
    return true;
}

// Fills the slot's buffers with the batch's vertices and `indices`; false
// leaves nothing to draw.
[[nodiscard]] static bool fill_buffers(Renderer* r, Window_Target* t, uint32_t slot, base::Span<const uint32_t> indices) {
    const Batch& b = t->batch;
    if (b.vertices.len == 0) return false;
    uint64_t vbytes = (uint64_t)sizeof(Vertex) * b.vertices.len;
    uint64_t ibytes = (uint64_t)sizeof(uint32_t) * indices.size();
    bool ok = ensure_buffer(r, &t->vertex_buf[slot], &t->vertex_mem[slot], &t->vertex_buf_bytes[slot],
                            vbytes, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
    ok = ensure_buffer(r, &t->index_buf[slot], &t->index_mem[slot], &t->index_buf_bytes[slot],
                       ibytes, VK_BUFFER_USAGE_INDEX_BUFFER_BIT) && ok;
    const auto* vsrc = reinterpret_cast<const uint8_t*>(b.vertices.ptr);
    const auto* isrc = reinterpret_cast<const uint8_t*>(indices.data());
    ok = ok && vk_fill_memory(r, t->vertex_mem[slot], base::Bytes(vsrc, vbytes), nullptr);
    ok = ok && (ibytes == 0 || vk_fill_memory(r, t->index_mem[slot], base::Bytes(isrc, ibytes), nullptr));
    return ok && !indices.empty();
}

void frame_end(Renderer* r) {
    Window_Target* t = r ? r->cur : nullptr;
    if (!t || !t->frame_valid) return;
    uint32_t slot = t->cur_slot;

    base::startup_mark("frame: before overlays");
    overlay_pass(r);
    base::startup_mark("frame: overlays");
    text_upload(&r->text, r);
    base::startup_mark("frame: text upload");

    Batch& b = t->batch;
    // With first_frame_direct the first frame is drawn straight into the
    // acquired image: the retained image would be drawn in full anyway, and
    // making it, filling its fresh pages and copying it out is what that
    // frame would wait for. The next frame makes it.
    bool direct = r->first_frame_direct && t->frame == 0 && !t->retained_image;
    bool retained = !t->full_redraw && !direct && ensure_retained(r, t);
    Frame_Mode mode = retained ? retain_plan(r, t) : Frame_Mode::Full;
    bool draw = false, ordered = false;
    if (mode == Frame_Mode::Partial) {
        draw = fill_buffers(r, t, slot, t->retain.draw_indices.span());
        // Without buffers the damage cannot be drawn: the whole frame is
        // cleared instead, as the full path would, and the next one redrawn.
        if (!draw && !t->retain.draw_indices.empty()) mode = Frame_Mode::Full;
    } else if (mode == Frame_Mode::Full) {
        // The full redraw keeps the batch's order: it is the reference the
        // retained frames are compared with.
        ordered = r->draw_in_runs && !t->full_redraw && b.indices.len > 0 && retain_order(t, retained);
        draw = fill_buffers(r, t, slot, ordered ? t->retain.draw_indices.span() : b.indices.span());
    }
    if (retained && mode == Frame_Mode::Full && !draw && b.indices.len > 0)
        retain_invalidate(&t->retain);

    // The frame equals the one on screen (same draw data, no texture it
    // samples changed): presenting it would only cost the compositor a
    // commit. The image is kept for the next frame, when the host asks.
    // Without the retained image the batch's digest tells the same, and so
    // it does for the first frame into a new retained image after one drawn
    // without it.
    uint64_t digest = 0, changes = 0;
    bool unchanged = retained && mode == Frame_Mode::Copy;
    bool fresh = retained && t->retained_fresh;
    if ((!retained || fresh) && r->skip_unchanged) {
        digest = frame_digest(t);
        changes = retain_texture_changes();
        unchanged = t->shown_valid && digest == t->shown_digest && changes == t->shown_changes;
    }
    if (r->skip_unchanged && unchanged && !t->headless) {
        // The retained image still holds nothing: the next frame draws it
        // in full.
        if (fresh) retain_invalidate(&t->retain);
        t->image_held = true;
        t->frames_unchanged++;
        t->frame_valid = false;
        return;
    }

    base::startup_mark("frame: plan and buffers");
    bool recorded = retained ? record_retained(r, t, slot, mode, draw, ordered)
                             : record_frame(r, t, slot, draw, ordered);
    bool submitted = false;
    if (recorded) {
        // A retained frame first touches the acquired image with its copy.
        VkPipelineStageFlags wait_stage =
            retained ? VK_PIPELINE_STAGE_TRANSFER_BIT : VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
        VkSubmitInfo si{};
        si.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
        if (!t->headless) {
            si.waitSemaphoreCount = 1;
            si.pWaitSemaphores = &t->image_available[slot];
            si.pWaitDstStageMask = &wait_stage;
            si.signalSemaphoreCount = 1;
            si.pSignalSemaphores = &t->render_finished[t->cur_image];
        }
        si.commandBufferCount = 1;
        si.pCommandBuffers = &t->cmd_buffers[slot];
        VkResult res = g_vk.vkQueueSubmit(r->queue, 1, &si, t->in_flight[slot]);
        if (res != VK_SUCCESS) {
            base::vitral_log("QueueSubmit: %s", vk_result_name(res));
        } else {
            submitted = true;
            t->fence_armed[slot] = true;
        }
    }
    t->shown_valid = submitted && !retained && r->skip_unchanged;
    t->shown_digest = digest;
    t->shown_changes = changes;
    if (retained) {
        if (submitted) {
            if (mode != Frame_Mode::Copy) t->retained_fresh = false;
            Retain_Stats& st = t->retain.stats;
            (mode == Frame_Mode::Full ? st.full : mode == Frame_Mode::Partial ? st.partial : st.copy)++;
        } else {
            // What the retained image holds is no longer known.
            retain_invalidate(&t->retain);
            t->retained_fresh = true;
        }
    }

    base::startup_mark("frame: record and submit");
    if (submitted && !t->headless) {
        VkPresentInfoKHR pi{};
        pi.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
        pi.waitSemaphoreCount = 1;
        pi.pWaitSemaphores = &t->render_finished[t->cur_image];
        pi.swapchainCount = 1;
        pi.pSwapchains = &t->swapchain;
        pi.pImageIndices = &t->cur_image;
        // What changed since the last presented frame, where the platform
        // takes it: the damage of a partial frame, one unchanged pixel of a
        // copied one, the whole surface otherwise (no regions).
        VkRectLayerKHR rects[RETAIN_DAMAGE_RECTS];
        VkPresentRegionKHR region{};
        VkPresentRegionsKHR regions{};
        if (retained && r->incremental_present && mode != Frame_Mode::Full) {
            uint32_t n = 0;
            if (mode == Frame_Mode::Copy) {
                rects[n++] = {{0, 0}, {1, 1}, 0};
            } else {
                for (const Damage_Rect& d : t->retain.damage.span()) {
                    if (n == RETAIN_DAMAGE_RECTS) break;
                    rects[n++] = {{d.x0, d.y0}, {(uint32_t)(d.x1 - d.x0), (uint32_t)(d.y1 - d.y0)}, 0};
                }
            }
            region.rectangleCount = n;
            region.pRectangles = rects;
            regions.sType = VK_STRUCTURE_TYPE_PRESENT_REGIONS_KHR;
            regions.swapchainCount = 1;
            regions.pRegions = &region;
            pi.pNext = &regions;
        }
        VkResult res = g_vk.vkQueuePresentKHR(r->queue, &pi);
        if (res != VK_SUCCESS && res != VK_SUBOPTIMAL_KHR && res != VK_ERROR_OUT_OF_DATE_KHR)
            base::vitral_log("QueuePresentKHR: %s", vk_result_name(res));
        base::startup_mark("frame: present");
    } else if (!submitted && !t->headless) {
        // Presenting would wait on a semaphore nothing signals.
        forget_acquired_image(r, t, slot);
    }

    t->frame++;
    t->frame_valid = false;
}

}  // namespace vitral
