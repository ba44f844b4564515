// What a frame's batch says, decoded back into quads and ranges, and a
// CPU-side drawing fixture for view tests: a renderer without a device
// whose current target has a batch, a widget store and the generated
// monospace test font (size 8: 4 px per character, 10 px per line, ascent
// 6.4 px).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <vulkan/vulkan.h>

#include "vitral/renderer.h"
#include "vitral/types.h"

namespace vitral::test {

// One quad: where it is, what it draws and with which set.
struct Quad {
    Vec2 pos, size;        // top-left corner and extent
    Color color;           // of the top-left vertex
    Color corner[4];       // every vertex: top left, top right, bottom right, bottom left
    float kind;            // KIND_ value
    float radius;          // effective corner radius
    Vec2 center, half;     // the rounded box the shader measures against
    Vec2 uv0, uv1;         // texture coordinates of the top-left and bottom-right corners
    uint32_t range;        // index of the range it is drawn in
    uint32_t clip[4];      // that range's scissor
    VkDescriptorSet set;   // that range's set (null: the default set)
};

// A range with its quads.
struct Range {
    uint32_t clip[4];
    VkDescriptorSet set;
    uint32_t first_quad, quads;
};

struct Decoded_Batch {
    std::vector<Quad> quads;
    std::vector<Range> ranges;
    // Quads of one kind, in drawing order.
    std::vector<Quad> of_kind(float kind) const;
};

// Decodes r->cur's batch. Fails the calling test when the batch is not
// made of whole quads.
Decoded_Batch decode_batch(const Renderer& r);

std::string quad_str(const Quad& q);

// The CPU-side fixture (see the top of the file), window 400 x 300.
struct View_Cpu : ::testing::Test {
    Renderer r;
    Window_Target t;

    void SetUp() override;
    void TearDown() override;
    // Empties the batch, the overlays and the scratch memory, as a frame
    // begin does, for a window of w x h at scale.
    void frame(uint32_t w = 400, uint32_t h = 300, float scale = 1);
    Decoded_Batch batch() const { return decode_batch(r); }
};

}  // namespace vitral::test
