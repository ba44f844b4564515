// The toolkit's process-wide Vulkan context (Renderer) and the per-window
// half of it (Window_Target), with the start-up, shut-down, swapchain and
// frame-cycle procedures.
//
// Section index
//   [records]    Renderer, Window_Target
//   [lifecycle]  renderer_init, renderer_destroy and their steps  renderer.cpp
//   [target]     swapchain, per-target objects, re-creation       swapchain.cpp
//   [frame]      frame_begin, frame_end                           frame.cpp
//   [headless]   offscreen targets for tests and benchmarks       swapchain.cpp
//
// Contract: every procedure works on r->cur, the target being created,
// drawn or rebuilt. Failures print one line ("vitral: <call>: <result>")
// and return false. Standard output carries only the "vitral: gpu" lines.
//
// Failure reporting across the toolkit: a procedure that can fail returns
// false (or a null pointer or entry) after printing its line, or silently
// where its comment says so (a lookup that finds nothing, a full list).
// Every such bool is nodiscard; a caller that goes on regardless (a
// swapchain rebuild that the next frame tries again) writes (void) and why.
#pragma once

#include <cstdint>
#include <vulkan/vulkan.h>

#include "vitral/draw.h"
#include "vitral/image.h"
#include "vitral/list.h"
#include "vitral/overlay.h"
#include "vitral/pipeline.h"
#include "vitral/platform.h"
#include "vitral/retain.h"
#include "vitral/text_gpu.h"

namespace vitral {

struct Widget_Store;
struct Wrap_Cache;

inline constexpr uint32_t FRAMES_IN_FLIGHT = 2;

// ---- [records] --------------------------------------------------------------

struct Window_Target {
    Window* platform = nullptr;          // the window drawn into; frame begin finds the target by it
    bool platform_owned = false;         // owns the Window record and its SDL window
    void* window = nullptr;              // the window's handle (standalone mode)
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    VkSwapchainKHR swapchain = VK_NULL_HANDLE;  // null when none exists
    VkFormat swap_format = VK_FORMAT_UNDEFINED; // also the pipeline's colour format
    VkExtent2D swap_extent = {0, 0};     // device pixels
    List<VkImage> swap_images;           // in the order the swapchain reports them
    List<VkImageView> swap_views;        // one per image
    VkCommandBuffer cmd_buffers[FRAMES_IN_FLIGHT] = {};
    VkSemaphore image_available[FRAMES_IN_FLIGHT] = {};  // signalled by acquisition
    List<VkSemaphore> render_finished;   // one per image; waited on by presentation
    VkFence in_flight[FRAMES_IN_FLIGHT] = {};            // created signalled
    bool fence_armed[FRAMES_IN_FLIGHT] = {};  // a submission will signal in_flight[slot]
    uint64_t frame = 0;                  // frames ended; the slot is frame & 1
    uint32_t cur_slot = 0;               // slot of the frame being built
    uint32_t cur_image = 0;              // acquired image
    // A frame that would have shown what is already on screen is not
    // presented: its image stays acquired (with its slot's image_available
    // signalled) and the next frame draws into it without acquiring.
    bool image_held = false;
    uint64_t frames_unchanged = 0;       // frames ended without presenting, for tests
    // What the last frame presented in full showed (frame_digest, and the
    // texture changes counted then); shown_valid false when unknown.
    bool shown_valid = false;
    uint64_t shown_digest = 0;
    uint64_t shown_changes = 0;
    Batch batch;                         // the frame's quads, ranges and clips
    VkCommandPool cmd_pool = VK_NULL_HANDLE;
    VkBuffer vertex_buf[FRAMES_IN_FLIGHT] = {};
    VkDeviceMemory vertex_mem[FRAMES_IN_FLIGHT] = {};
    uint64_t vertex_buf_bytes[FRAMES_IN_FLIGHT] = {};   // capacity, grows by powers of two
    VkBuffer index_buf[FRAMES_IN_FLIGHT] = {};
    VkDeviceMemory index_mem[FRAMES_IN_FLIGHT] = {};
    uint64_t index_buf_bytes[FRAMES_IN_FLIGHT] = {};
    VkDescriptorSet dset = VK_NULL_HANDLE;  // default set: binding 0 = the glyph atlas
    float frame_clear[4] = {0, 0, 0, 0};    // clear colour of the frame
    uint32_t fb_size[2] = {0, 0};           // logical window size for this frame
    uint32_t fb_size_px[2] = {0, 0};        // device-pixel window size for this frame
    float scale = 1.0f;                     // device pixels per logical pixel
    bool frame_valid = false;               // between a successful begin and its end
    Widget_Store* widgets = nullptr;
    Overlay_List overlays;                  // queued this frame, in scratch memory
    float alpha_multiplier = 1.0f;          // times the alpha of every emitted colour
    bool swapchain_stale = false;           // re-create before the next acquisition
    bool headless = false;                  // offscreen images instead of a swapchain
    VkDeviceMemory offscreen_mem[FRAMES_IN_FLIGHT] = {};  // headless images' memory
    // The retained frame (retain.h): frames are drawn into retained_image,
    // which keeps the last frame's pixels, and copied into the acquired
    // image. With full_redraw every frame is drawn straight into the
    // acquired image instead (also the fallback when the image cannot be
    // made).
    bool full_redraw = false;
    VkImage retained_image = VK_NULL_HANDLE;   // swap_format, swap_extent
    VkDeviceMemory retained_mem = VK_NULL_HANDLE;
    VkImageView retained_view = VK_NULL_HANDLE;
    VkExtent2D retained_extent = {0, 0};
    bool retained_fresh = false;               // never drawn: its layout is UNDEFINED
    Retain_State retain;                       // the previous frame's draw data
};

struct Renderer {
    VkInstance instance = VK_NULL_HANDLE;
    VkPhysicalDevice phys_device = VK_NULL_HANDLE;  // the chosen GPU
    VkDevice device = VK_NULL_HANDLE;               // null until vk_create_device succeeds
    VkQueue queue = VK_NULL_HANDLE;                 // every submission and presentation
    uint32_t queue_family_idx = 0;
    VkPhysicalDeviceMemoryProperties mem_props = {};
    bool lazy_present = false;                      // asks for MAILBOX; nothing sets it
    VkPresentModeKHR present_mode = VK_PRESENT_MODE_FIFO_KHR;  // of the last swapchain
    Wrap_Cache* wrap_cache = nullptr;               // per-frame text-wrap memo (scratch); null at frame begin
    VkCommandPool device_cmd_pool = VK_NULL_HANDLE; // one-shot uploads
    Pipeline pipeline;
    Text text;
    Image_Cache images;
    bool dmabuf_ok = false;
    bool dmabuf_foreign = false;
    List<Window_Target*> targets;                   // in creation order
    Window_Target* cur = nullptr;                   // the target being created, drawn or rebuilt
    bool headless = false;                          // made by renderer_init_headless
    bool incremental_present = false;               // VK_KHR_incremental_present is enabled
    // A retained frame equal to the one on screen is not presented (its
    // image is held for the next frame): for hosts that draw when nothing
    // changed; off, every ended frame is presented.
    bool skip_unchanged = false;
    // A target's first frame is drawn without the retained image, which the
    // next frame makes: for hosts whose first frame ends their start-up, so
    // that it waits for nothing it does not show. Off, the first frame makes
    // it and draws into it.
    bool first_frame_direct = false;
    // A frame drawn in full is drawn in runs of one texture and scissor
    // (retain_order) instead of range by range, with the same pixels: for
    // hosts on a CPU rasteriser, which stores its whole state at every
    // texture change. Off, each range is one draw. The full redraw keeps
    // the ranges either way.
    bool draw_in_runs = false;
};

// ---- [lifecycle] ------------------------------------------------------------

// Creates everything for the first window; false after any failure, whose
// line has been printed. Nothing is released on failure.
[[nodiscard]] bool renderer_init(Renderer* r, Window* w);
// Releases everything, in order; accepts a half-done init.
void renderer_destroy(Renderer* r);

[[nodiscard]] bool vk_create_instance(Renderer* r, Window* w);
[[nodiscard]] bool vk_pick_physical_device(Renderer* r);
[[nodiscard]] bool vk_find_graphics_present_family(Renderer* r, VkPhysicalDevice pd, uint32_t* family);
[[nodiscard]] bool vk_create_device(Renderer* r);
bool vk_has_device_ext(Renderer* r, const char* name);

// ---- [target] ---------------------------------------------------------------

[[nodiscard]] bool vk_create_swapchain(Renderer* r, Window* w);
void vk_destroy_swapchain(Renderer* r);
[[nodiscard]] bool vk_create_render_finished_semaphores(Renderer* r);
void vk_destroy_render_finished_semaphores(Renderer* r);
// Command pool, two command buffers, semaphores and fences of r->cur.
[[nodiscard]] bool target_create_sync(Renderer* r);
[[nodiscard]] bool target_vk_init(Renderer* r, Window_Target* t, Pipeline* p, Text* text);
// Points every target's default set at the glyph-atlas texture.
void targets_write_atlas_set(Renderer* r);
// Makes w's target current, waits for the device, and builds its
// swapchain and render-finished semaphores anew. False leaves the target
// without a swapchain; frame begin tries again.
[[nodiscard]] bool vk_recreate_swapchain(Renderer* r, Window* w);
// Releases r->cur's retained image (the device is idle); the next frame
// makes a new one and draws in full.
void target_destroy_retained(Renderer* r);
// The first target drawing into w, or null.
Window_Target* target_for_window(Renderer* r, Window* w);
// Waits for the submission that will signal t's fence of the slot, when one
// is armed. False (with the renderer's line) when the wait fails: the
// slot's frame may not be finished.
[[nodiscard]] bool target_wait_slot(Renderer* r, Window_Target* t, uint32_t slot);

// ---- [frame] ----------------------------------------------------------------

// True when an image was acquired and the target is ready for drawing;
// false when this frame must be skipped (draw nothing, do not end it).
[[nodiscard]] bool frame_begin(Renderer* r, Window* w);
// Finishes the frame begun on r->cur: overlays, text uploads, buffers,
// recording, submission, presentation. Does nothing unless frame_valid.
void frame_end(Renderer* r);

// ---- [headless] -------------------------------------------------------------

// A renderer without a surface: two offscreen images of `format` and of
// w->size_px stand in for the swapchain (one per frame slot); frames are
// recorded and submitted but not presented. No GPU line is printed.
[[nodiscard]] bool renderer_init_headless(Renderer* r, Window* w, VkFormat format);
// The pixels of the last ended frame of a headless r->cur (after waiting
// for it), 4 bytes per pixel in the target format's byte order, rows top
// to bottom; out must hold width x height x 4 bytes.
[[nodiscard]] bool renderer_read_pixels(Renderer* r, base::Span<uint8_t> out);

}  // namespace vitral
