/*
 * Runs the renderer without a display and models its fragment output on the CPU, so that tests can
 * compare the two pixel by pixel. A frame goes through begin, the caller's draw calls and
 * end_and_read, which hands back BGRA bytes that px_at turns into RGBA floats. The expected side
 * chains sd_rounded_box into box_coverage and over_clear on the same 0..255 scale. Test textures
 * borrow the renderer's device and descriptor pool, so they must be destroyed before the Offscreen
 * that made them.
 */
#include "tests/vitral/gpu_offscreen.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/arena.h"
#include "vitral/vk.h"
#include "vitral/vk_image.h"

namespace vitral::test {

base::Bytes damaged_face(int, base::Bytes bytes) {
    // The sfnt header and its first records stay; the tables they point at
    // lie beyond the end.
    return bytes.slice(0, bytes.size() < 64 ? bytes.size() : 64);
}


bool Offscreen::init(uint32_t wd, uint32_t ht) {
    width = wd;
    height = ht;
    w = Window{};
    w.size_px[0] = w.size_logical[0] = wd;
    w.size_px[1] = w.size_logical[1] = ht;
    w.scale = 1;
    w.embedded = true;
    w.emb_get_proc_addr = vkGetInstanceProcAddr;
    return renderer_init_headless(&r, &w, VK_FORMAT_B8G8R8A8_SRGB);
}

void Offscreen::destroy() {
    renderer_destroy(&r);
    base::arena_reset(base::g_scratch);
}

bool Offscreen::begin() { return frame_begin(&r, &w); }

// Returns an empty vector when the read-back fails, so callers check the size first. The 0xEE fill
// keeps bytes that were never written from passing for the transparent clear.
std::vector<uint8_t> Offscreen::end_and_read() {
    frame_end(&r);
    std::vector<uint8_t> px((size_t)width * height * 4, 0xEE);
    if (!renderer_read_pixels(&r, base::Span<uint8_t>(px.data(), px.size()))) px.clear();
    return px;
}

Px px_at(const std::vector<uint8_t>& bgra, uint32_t width, uint32_t x, uint32_t y) {
    size_t i = ((size_t)y * width + x) * 4;
    return Px{(float)bgra.at(i + 2), (float)bgra.at(i + 1), (float)bgra.at(i), (float)bgra.at(i + 3)};
}

float srgb_encode(float c) {
    if (c <= 0) return 0;
    if (c >= 1) return 1;
    return c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
}

float srgb_decode(float v) {
    return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}

// Blending happens in linear light, so alpha scales the colour before encoding, while alpha itself
// is stored linear: white at 0.5 gives about 187.5 in the colours and 127.5 in alpha.
Px over_clear(float r, float g, float b, float a) {
    return Px{srgb_encode(r * a) * 255, srgb_encode(g * a) * 255, srgb_encode(b * a) * 255, a * 255};
}

// Shrinks the box by radius, measures the distance to that core and takes radius off again;
// negative is inside. This needs a radius no larger than either half size.
float sd_rounded_box(float px, float py, float cx, float cy, float hw, float hh, float radius) {
    float qx = std::fabs(px - cx) - hw + radius;
    float qy = std::fabs(py - cy) - hh + radius;
    float outside = std::hypot(std::fmax(qx, 0.0f), std::fmax(qy, 0.0f));
    return std::fmin(std::fmax(qx, qy), 0.0f) + outside - radius;
}

static float smoothstep(float e0, float e1, float x) {
    float t = std::fmin(std::fmax((x - e0) / (e1 - e0), 0.0f), 1.0f);
    return t * t * (3 - 2 * t);
}

float box_coverage(uint32_t x, uint32_t y, float cx, float cy, float hw, float hh, float radius,
                   bool fine) {
    auto d = [&](uint32_t px, uint32_t py) {
        return sd_rounded_box(px + 0.5f, py + 0.5f, cx, cy, hw, hh, radius);
    };
    // Clearing the low bit finds the even-aligned 2x2 quad holding the pixel.
    uint32_t qx = x & ~1u, qy = y & ~1u;
    uint32_t rx = fine ? y : qy;  // row the x derivative is taken in
    uint32_t cy_ = fine ? x : qx;  // column the y derivative is taken in
    float ddx = d(qx + 1, rx) - d(qx, rx);
    float ddy = d(cy_, qy + 1) - d(cy_, qy);
    float aa = (std::fabs(ddx) + std::fabs(ddy)) * 0.5f;
    float dist = d(x, y);
    // A left edge at 20.3 puts the centre of pixel 20 at distance -0.2; with aa = 0.5, t is 0.3
    // and coverage 0.784. Where both derivatives cancel, aa is 0 and the ramp would divide by
    // zero, hence the hard step below.
    if (aa > 0) return 1 - smoothstep(-aa, aa, dist);
    return dist < 0 ? 1.0f : (dist > 0 ? 0.0f : 0.5f);
}

float px_diff(Px a, Px b) {
    return std::fmax(std::fmax(std::fabs(a.r - b.r), std::fabs(a.g - b.g)),
                     std::fmax(std::fabs(a.b - b.b), std::fabs(a.a - b.a)));
}

std::string px_str(Px p) {
    char buf[96];
    snprintf(buf, sizeof buf, "(%.2f, %.2f, %.2f, %.2f)", p.r, p.g, p.b, p.a);
    return buf;
}

// The copy reads w * h * 4 bytes, so rgba must hold at least that many.
bool test_texture_create(Renderer* r, uint32_t w, uint32_t h, const std::vector<uint8_t>& rgba,
                         Test_Texture* out) {
    *out = Test_Texture{};
    if (!vk_make_image(r, VK_FORMAT_R8G8B8A8_SRGB, w, h, 1,
                       VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, "test", &out->image,
                       &out->mem))
        return false;
    VkBuffer staging;
    VkDeviceMemory smem;
    if (!vk_make_buffer(r, rgba.size(), VK_BUFFER_USAGE_TRANSFER_SRC_BIT, &staging, &smem))
        return false;
    VkCommandBuffer cb;
    bool ok = vk_fill_memory(r, smem, base::Bytes(rgba.data(), rgba.size()), "test") &&
              vk_one_shot_begin(r, &cb);
    if (ok) {
        vk_image_barrier(cb, out->image, 1, UPLOAD_FROM_UNDEFINED);
        vk_copy_to_image(cb, staging, out->image, 0, 0, 0, w, h);
        vk_image_barrier(cb, out->image, 1, UPLOAD_TO_SAMPLED);
        ok = vk_one_shot_end(r, cb);
    }
    // Freeing here relies on vk_one_shot_end returning only after the copy has finished.
    vk_free_buffer(r, &staging, &smem);
    if (!ok) return false;
    if (!vk_make_view(r, out->image, VK_FORMAT_R8G8B8A8_SRGB, 1, "test", &out->view) ||
        !vk_alloc_set(r, r->pipeline.dset_pool, r->pipeline.dset_layout, "test", &out->set))
        return false;
    vk_write_image_set(r, out->set, out->view);
    return true;
}

void test_texture_destroy(Renderer* r, Test_Texture* t) {
    if (!r->device) return;
    // A descriptor set or image may not be freed while submitted work still uses it.
    g_vk.vkDeviceWaitIdle(r->device);
    if (t->set) g_vk.vkFreeDescriptorSets(r->device, r->pipeline.dset_pool, 1, &t->set);
    vk_free_image(r, &t->image, &t->mem, &t->view);
    *t = Test_Texture{};
}

}  // namespace vitral::test
