// Offscreen rendering for tests: a headless renderer on the real Vulkan
// driver (lavapipe here) that draws into B8G8R8A8_SRGB images and reads
// them back, plus the fragment shader's formulas on the CPU to compare
// against.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vitral/renderer.h"

namespace vitral::test {

struct Offscreen {
    Renderer r;
    Window w;
    uint32_t width = 0, height = 0;

    // A headless renderer for a width x height window at scale 1.
    bool init(uint32_t width, uint32_t height);
    void destroy();
    // frame_begin on the window; false when it refused.
    bool begin();
    // frame_end, then the pixels (B, G, R, A bytes, rows top to bottom).
    std::vector<uint8_t> end_and_read();
};

// A test hook for the text engine's built-in faces (g_lettra_builtin_face_hook):
// a copy cut after its table directory, which the engine refuses, so that the
// glyph-atlas back end draws all text.
base::Bytes damaged_face(int face, base::Bytes bytes);

// A read-back pixel as floats in 0..255, R, G, B, A.
struct Px {
    float r, g, b, a;
};
Px px_at(const std::vector<uint8_t>& bgra, uint32_t width, uint32_t x, uint32_t y);

// Linear to sRGB-encoded, both in 0..1.
float srgb_encode(float linear);
float srgb_decode(float encoded);

// The stored pixel for a fragment of straight colour (r, g, b) and alpha a
// blended over the transparent clear: sRGB(rgb * a) and a, as 0..255.
Px over_clear(float r, float g, float b, float a);

// The shader's signed distance to a rounded box.
float sd_rounded_box(float px, float py, float cx, float cy, float hw, float hh, float radius);

// Coverage of the anti-aliased box edge at pixel (x, y), with the screen-
// space derivative taken per 2x2 pixel quad as a rasteriser does: `fine`
// differentiates within the pixel's own row and column, otherwise within
// the quad's first row and column.
float box_coverage(uint32_t x, uint32_t y, float cx, float cy, float hw, float hh, float radius,
                   bool fine);

// Largest difference of any channel.
float px_diff(Px a, Px b);
std::string px_str(Px p);

// A device-local RGBA8 sRGB texture of w x h texels (rows top to bottom,
// 4 bytes each) in the shader-read layout, with a descriptor set from the
// pipeline's pool.
struct Test_Texture {
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory mem = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
    VkDescriptorSet set = VK_NULL_HANDLE;
};
bool test_texture_create(Renderer* r, uint32_t w, uint32_t h, const std::vector<uint8_t>& rgba,
                         Test_Texture* out);
void test_texture_destroy(Renderer* r, Test_Texture* t);

}  // namespace vitral::test
