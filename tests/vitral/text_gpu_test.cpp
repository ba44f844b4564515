// The GPU side of the glyph-atlas back end on the real driver: the atlas
// texture's growth in the middle of a frame, a failed rebuild, the dirty
// rectangle, and cleared R8 textures; with the validation layers watching.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/vitral/gpu_offscreen.h"
#include "vitral/draw.h"
#include "vitral/fontstash.h"
#include "vitral/text.h"
#include "vitral/text_gpu.h"
#include "vitral/vk.h"
#include "vitral/vk_image.h"

namespace vitral::test {
namespace {

// The two hooks below are put into the g_vk dispatch table by single tests and forward to the real
// entry points in g_vk_real. TearDown does not take them out, so a test that installs one restores
// the entry itself, with no ASSERT in between that could return early.
int g_images_to_fail = 0;
int g_buffers = 0;

VKAPI_ATTR VkResult VKAPI_CALL failing_create_image(VkDevice d, const VkImageCreateInfo* ci,
                                                    const VkAllocationCallbacks* a, VkImage* img) {
    // Counts down, so a value of 1 fails just the next image creation and later ones reach the
    // driver.
    if (g_images_to_fail > 0) {
        g_images_to_fail--;
        return VK_ERROR_OUT_OF_DEVICE_MEMORY;
    }
    return g_vk_real.vkCreateImage(d, ci, a, img);
}

VKAPI_ATTR VkResult VKAPI_CALL count_create_buffer(VkDevice d, const VkBufferCreateInfo* ci,
                                                   const VkAllocationCallbacks* a, VkBuffer* b) {
    g_buffers++;
    return g_vk_real.vkCreateBuffer(d, ci, a, b);
}

// Every test runs with the validation layers; their messages go to stdout.
struct Gpu_Text : ::testing::Test {
    Offscreen off;
    void SetUp() override {
        // The Vulkan loader reads these variables when the instance is created, so they must be
        // set before init. Capture starts before init too, so messages from device setup also
        // count.
        setenv("VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation", 1);
        setenv("VK_LAYER_ENABLES", "VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT", 1);
        testing::internal::CaptureStdout();
        ASSERT_TRUE(off.init(512, 256));
        ASSERT_NE(off.r.text.fs, nullptr);
    }
    void TearDown() override {
        // Destroyed before the capture is read, so what the layers report during teardown, such as
        // objects left alive, also fails the test.
        off.destroy();
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, "") << out.substr(0, 4000);
        unsetenv("VK_INSTANCE_LAYERS");
        unsetenv("VK_LAYER_ENABLES");
    }

    // Draws large glyphs below the window until the CPU atlas grows.
    bool grow_atlas() {
        char s[2] = {0, 0};
        // Stops at the first glyph that sets needs_rebuild. The texture itself is replaced later,
        // in frame_end, so the caller is still in the middle of a frame with the old texture.
        for (int c = 33; c < 127 && !off.r.text.needs_rebuild; c++) {
            s[0] = (char)c;
            draw_text(&off.r, s, {(float)(c % 8) * 60, 900}, 400, {1, 1, 1, 1}, 0);
        }
        return off.r.text.needs_rebuild;
    }
};

// The first frame places its text while the atlas is 1024 wide and ends with it at 2048. The
// second draws the same text with the large atlas from the start, and serves as the reference.
TEST_F(Gpu_Text, Growth_In_Mid_Frame_Keeps_The_Glyphs_Already_Drawn) {
    ASSERT_TRUE(off.begin());
    draw_text(&off.r, "Hello 123", {10, 40}, 24, {1, 1, 1, 1}, 0);
    VkImage old_image = off.r.text.atlas_image;
    ASSERT_TRUE(grow_atlas());
    std::vector<uint8_t> during = off.end_and_read();
    EXPECT_EQ(off.r.text.atlas_w, 2048u);
    EXPECT_EQ(off.r.text.atlas_h, 2048u);
    EXPECT_NE(off.r.text.atlas_image, old_image);
    EXPECT_FALSE(off.r.text.needs_rebuild);

    ASSERT_TRUE(off.begin());
    draw_text(&off.r, "Hello 123", {10, 40}, 24, {1, 1, 1, 1}, 0);
    std::vector<uint8_t> after = off.end_and_read();
    ASSERT_EQ(during.size(), after.size());
    int lit = 0, differ = 0;
    for (uint32_t y = 0; y < 60; y++) {
        for (uint32_t x = 0; x < 200; x++) {
            Px a = px_at(during, 512, x, y), b = px_at(after, 512, x, y);
            // Counting lit pixels keeps two blank frames from passing as equal.
            if (b.a > 0) lit++;
            if (px_diff(a, b) > 1) differ++;
        }
    }
    EXPECT_GT(lit, 100);  // the text is there
    EXPECT_EQ(differ, 0);
}

TEST_F(Gpu_Text, A_Failed_Rebuild_Keeps_The_Old_Texture) {
    ASSERT_TRUE(off.begin());
    ASSERT_TRUE(grow_atlas());
    VkImage old_image = off.r.text.atlas_image;
    VkImageView old_view = off.r.text.atlas_view;
    // Set just before frame_end, where the rebuild happens, so the one failure falls on the atlas
    // image.
    g_images_to_fail = 1;
    g_vk.vkCreateImage = failing_create_image;
    testing::internal::CaptureStderr();
    frame_end(&off.r);
    std::string err = testing::internal::GetCapturedStderr();
    g_vk.vkCreateImage = g_vk_real.vkCreateImage;
    EXPECT_EQ(err, "vitral: CreateImage (atlas): ERROR_OUT_OF_DEVICE_MEMORY\n");
    EXPECT_EQ(off.r.text.atlas_image, old_image);
    EXPECT_EQ(off.r.text.atlas_view, old_view);
    EXPECT_EQ(off.r.text.atlas_w, 1024u);
    // The flag stays set after the failure, which is what makes the next frame try again.
    EXPECT_TRUE(off.r.text.needs_rebuild);
    EXPECT_EQ(off.r.cur->frame, 1u);  // the frame went on
    // The next frame rebuilds.
    ASSERT_TRUE(off.begin());
    // One small glyph is enough here: the growth comes from the flag left by the failed frame, not
    // from new glyphs.
    draw_text(&off.r, "x", {10, 40}, 24, {1, 1, 1, 1}, 0);
    frame_end(&off.r);
    EXPECT_EQ(off.r.text.atlas_w, 2048u);
    EXPECT_FALSE(off.r.text.needs_rebuild);
}

TEST_F(Gpu_Text, Dirty_Rectangles_Merge_And_Empty_Ones_Upload_Nothing) {
    Text& t = off.r.text;
    // A rectangle left over from setup would be merged into the union checked below.
    ASSERT_FALSE(t.has_dirty);
    const float a[4] = {0, 0, 10, 10}, b[4] = {20, 5, 30, 8};
    text_on_update(&t, a);
    text_on_update(&t, b);
    EXPECT_TRUE(t.has_dirty);
    // The union takes the smaller minimum and the larger maximum on each axis: x runs from 0 to 30
    // and y from 0 to 10, though the second block only spans y 5 to 8.
    EXPECT_EQ(t.dirty_rect[0], 0);
    EXPECT_EQ(t.dirty_rect[1], 0);
    EXPECT_EQ(t.dirty_rect[2], 30);
    EXPECT_EQ(t.dirty_rect[3], 10);
    g_buffers = 0;
    g_vk.vkCreateBuffer = count_create_buffer;
    text_upload(&t, &off.r);
    EXPECT_EQ(g_buffers, 1);  // one staging buffer for the merged block
    EXPECT_FALSE(t.has_dirty);
    // Zero width (x 5 to 5) with a height of 4. The upload must create no buffer yet still clear
    // has_dirty.
    const float empty[4] = {5, 5, 5, 9};
    text_on_update(&t, empty);
    text_upload(&t, &off.r);
    EXPECT_EQ(g_buffers, 1);
    EXPECT_FALSE(t.has_dirty);
    g_vk.vkCreateBuffer = g_vk_real.vkCreateBuffer;
}

TEST_F(Gpu_Text, New_R8_Textures_Start_Cleared) {
    Renderer* r = &off.r;
    VkImage img;
    VkDeviceMemory mem;
    VkImageView view;
    ASSERT_TRUE(vk_create_r8_texture(r, 64, 64, "page", &img, &mem, &view));
    VkDescriptorSet set = VK_NULL_HANDLE;
    VkDescriptorSetAllocateInfo ai{};
    ai.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    ai.descriptorPool = r->pipeline.dset_pool;
    ai.descriptorSetCount = 1;
    ai.pSetLayouts = &r->pipeline.dset_layout;
    ASSERT_EQ(g_vk.vkAllocateDescriptorSets(r->device, &ai, &set), VK_SUCCESS);
    vk_write_image_set(r, set, view);
    // Only a 4 x 4 block at (8, 8) is uploaded.
    std::vector<uint8_t> cpu(64 * 64, 0);
    for (int y = 8; y < 12; y++)
        for (int x = 8; x < 12; x++) cpu[y * 64 + x] = 255;
    // The source is the whole 64 x 64 array with a row stride of 64, and (8, 8) is the offset in
    // both source and texture, so reading starts at byte 8 * 64 + 8 = 520.
    ASSERT_TRUE(vk_upload_r8_region(r, img, 8, 8, 4, 4, base::Bytes(cpu.data(), cpu.size()), 64));
    // A block that does not lie inside the CPU atlas is refused.
    EXPECT_FALSE(vk_upload_r8_region(r, img, 62, 0, 4, 4, base::Bytes(cpu.data(), cpu.size()), 64));
    // 62 + 4 = 66 runs past 64, here in y and above in x.
    EXPECT_FALSE(vk_upload_r8_region(r, img, 0, 62, 4, 4, base::Bytes(cpu.data(), cpu.size()), 64));

    ASSERT_TRUE(off.begin());
    // A 64 x 64 quad over the full 0 to 1 texture range maps one texel to one pixel, so pixel (x,
    // y) shows texel (x, y).
    batch_push_glyph_paged(r, set, 0, 0, 64, 64, 0, 0, 1, 1, {1, 1, 1, 1});
    std::vector<uint8_t> img_px = off.end_and_read();
    ASSERT_FALSE(img_px.empty());
    int wrong = 0;
    for (uint32_t y = 0; y < 64; y++)
        for (uint32_t x = 0; x < 64; x++) {
            bool in = x >= 8 && x < 12 && y >= 8 && y < 12;
            float a = px_at(img_px, 512, x, y).a;
            // The block must be fully opaque and everything around it exactly 0, which holds only
            // if creation cleared the texels that were never uploaded.
            if (in ? a != 255 : a != 0) wrong++;
        }
    EXPECT_EQ(wrong, 0);
    // The submitted frame may still be using the set and the image, so the device has to be idle
    // before they are freed.
    g_vk.vkDeviceWaitIdle(r->device);
    g_vk.vkFreeDescriptorSets(r->device, r->pipeline.dset_pool, 1, &set);
    vk_free_image(r, &img, &mem, &view);
}

}  // namespace
}  // namespace vitral::test
