// The text engine's pages on the real driver (lavapipe), with the
// validation layers watching: coverage page 0 in the glyph-atlas texture,
// further pages in textures of their own drawn in batch ranges of their
// own, the dirty rectangle uploaded exactly, colour pages registered in the
// image cache and registered again after an eviction, a failed page texture
// retried, and many frames of growing atlases.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/arena.h"
#include "tests/vitral/gpu_offscreen.h"
#include "vitral/draw.h"
#include "vitral/image.h"
#include "vitral/text.h"
#include "vitral/text_gpu.h"
#include "vitral/text_lettra.h"
#include "vitral/vk.h"

namespace vitral::test {
namespace {

struct Copy {
    VkImage image;
    VkBufferImageCopy region;
};
std::vector<Copy> g_copies;

VKAPI_ATTR void VKAPI_CALL record_copy(VkCommandBuffer cb, VkBuffer buf, VkImage image,
                                       VkImageLayout layout, uint32_t n,
                                       const VkBufferImageCopy* regions) {
    for (uint32_t i = 0; i < n; i++) g_copies.push_back({image, regions[i]});
    g_vk_real.vkCmdCopyBufferToImage(cb, buf, image, layout, n, regions);
}

int g_images_to_fail = 0;
VKAPI_ATTR VkResult VKAPI_CALL failing_create_image(VkDevice d, const VkImageCreateInfo* ci,
                                                    const VkAllocationCallbacks* a, VkImage* img) {
    if (g_images_to_fail > 0) {
        g_images_to_fail--;
        return VK_ERROR_OUT_OF_DEVICE_MEMORY;
    }
    return g_vk_real.vkCreateImage(d, ci, a, img);
}

struct Gpu_Engine_Text : ::testing::Test {
    Offscreen off;
    Text_Lettra* s = nullptr;
    void SetUp() override {
        setenv("VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation", 1);
        setenv("VK_LAYER_ENABLES", "VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT", 1);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        bool ok = off.init(512, 256);
        std::string err = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(ok);
        EXPECT_EQ(err, "") << "the engine loads the built-in faces without a fallback line";
        s = off.r.text.lettra_state;
        ASSERT_NE(s, nullptr);
        g_copies.clear();
    }
    void TearDown() override {
        g_vk.vkCmdCopyBufferToImage = g_vk_real.vkCmdCopyBufferToImage;
        g_vk.vkCreateImage = g_vk_real.vkCreateImage;
        off.destroy();
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, "") << out.substr(0, 4000);
        unsetenv("VK_INSTANCE_LAYERS");
        unsetenv("VK_LAYER_ENABLES");
        base::arena_reset(base::g_scratch);
    }
    // Large glyphs below the window until the atlas has `pages` coverage
    // pages; false when it never gets there. The last glyph drawn (the one
    // that opened the last page) is left in last_text and last_size.
    char last_text[2] = {0, 0};
    float last_size = 0;
    bool fill_pages(uint32_t pages) {
        for (int size = 200; size < 400 && s->atlas.pages_alpha.len < pages; size += 7) {
            for (int c = 'A'; c <= 'Z' && s->atlas.pages_alpha.len < pages; c++) {
                last_text[0] = char(c);
                last_size = float(size);
                draw_text(&off.r, last_text, {10, 600}, last_size, {1, 1, 1, 1}, 0);
            }
        }
        return s->atlas.pages_alpha.len >= pages;
    }
    // The range drawn with set, and whether the next one returns to the
    // default set.
    static bool drawn_with(const Batch& b, VkDescriptorSet set) {
        for (uint32_t i = 0; i + 1 < b.ranges.len; i++)
            if (b.ranges[i].bind_group == set && b.ranges[i + 1].bind_group == VK_NULL_HANDLE &&
                b.ranges[i + 1].index_start > b.ranges[i].index_start)
                return true;
        return false;
    }
};

TEST_F(Gpu_Engine_Text, Page_Zero_Uploads_Exactly_The_Union_Of_New_Glyphs) {
    ASSERT_TRUE(off.begin());
    draw_text(&off.r, "Hello", {10, 40}, 24, {1, 1, 1, 1}, 0);
    ASSERT_GE(s->atlas.pages_alpha.len, 1u);
    raster::Atlas_Page& p = s->atlas.pages_alpha[0];
    ASSERT_TRUE(p.is_dirty);
    uint16_t x0 = p.dirty_min[0], y0 = p.dirty_min[1], x1 = p.dirty_max[0], y1 = p.dirty_max[1];
    g_vk.vkCmdCopyBufferToImage = record_copy;
    std::vector<uint8_t> px = off.end_and_read();
    g_vk.vkCmdCopyBufferToImage = g_vk_real.vkCmdCopyBufferToImage;
    EXPECT_FALSE(p.is_dirty);
    EXPECT_EQ(p.dirty_max[0], 0);
    ASSERT_EQ(g_copies.size(), 1u);
    EXPECT_EQ(g_copies[0].image, off.r.text.atlas_image) << "page 0 is the glyph-atlas texture";
    EXPECT_EQ(g_copies[0].region.imageOffset.x, x0);
    EXPECT_EQ(g_copies[0].region.imageOffset.y, y0);
    EXPECT_EQ(g_copies[0].region.imageExtent.width, uint32_t(x1 - x0));
    EXPECT_EQ(g_copies[0].region.imageExtent.height, uint32_t(y1 - y0));
    int lit = 0;
    for (uint32_t y = 0; y < 60; y++)
        for (uint32_t x = 0; x < 120; x++) lit += px_at(px, 512, x, y).a > 0;
    EXPECT_GT(lit, 100) << "the text is drawn";

    // Drawing the same text again rasterises nothing and uploads nothing.
    g_copies.clear();
    ASSERT_TRUE(off.begin());
    draw_text(&off.r, "Hello", {10, 40}, 24, {1, 1, 1, 1}, 0);
    g_vk.vkCmdCopyBufferToImage = record_copy;
    std::vector<uint8_t> again = off.end_and_read();
    EXPECT_TRUE(g_copies.empty());
    EXPECT_EQ(again, px);
}

TEST_F(Gpu_Engine_Text, Further_Pages_Draw_Through_Their_Own_Textures_And_Ranges) {
    ASSERT_TRUE(off.begin());
    ASSERT_TRUE(fill_pages(2));
    ASSERT_GE(s->alpha_pages.len, 1u);
    Lettra_Alpha_Page& a = s->alpha_pages[0];
    ASSERT_NE(a.image, VK_NULL_HANDLE) << "page 1's texture was made at its first draw";
    EXPECT_EQ(a.w, 1024u);
    EXPECT_TRUE(drawn_with(off.r.cur->batch, a.dset)) << "its quad has a range of its own";
    frame_end(&off.r);
    EXPECT_FALSE(s->atlas.pages_alpha[1].is_dirty);

    // The same glyph in view: drawn from page 1's texture.
    ASSERT_TRUE(off.begin());
    draw_text(&off.r, last_text, {20, 240}, last_size, {1, 1, 1, 1}, 0);
    EXPECT_EQ(s->atlas.pages_alpha.len, 2u) << "cached: nothing rasterised again";
    EXPECT_TRUE(drawn_with(off.r.cur->batch, a.dset));
    std::vector<uint8_t> px = off.end_and_read();
    int lit = 0;
    for (uint32_t y = 0; y < 256; y++)
        for (uint32_t x = 0; x < 300; x++) lit += px_at(px, 512, x, y).a > 0;
    EXPECT_GT(lit, 500) << "page 1's texture holds the glyph";
}

TEST_F(Gpu_Engine_Text, A_Page_Texture_That_Fails_Is_Made_Next_Time) {
    ASSERT_TRUE(off.begin());
    g_images_to_fail = 1;
    g_vk.vkCreateImage = failing_create_image;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(fill_pages(2));
    std::string err = testing::internal::GetCapturedStderr();
    g_vk.vkCreateImage = g_vk_real.vkCreateImage;
    EXPECT_EQ(err, "vitral: CreateImage (lettra alpha page): ERROR_OUT_OF_DEVICE_MEMORY\n");
    ASSERT_GE(s->alpha_pages.len, 1u);
    EXPECT_EQ(s->alpha_pages[0].image, VK_NULL_HANDLE) << "no half-made texture is kept";
    // The frame end makes it and uploads the page.
    frame_end(&off.r);
    EXPECT_NE(s->alpha_pages[0].image, VK_NULL_HANDLE);
    EXPECT_FALSE(s->atlas.pages_alpha[1].is_dirty);
    EXPECT_EQ(text_lettra_ensure_alpha_page(s, &off.r, 1), &s->alpha_pages[0]);
    EXPECT_EQ(text_lettra_ensure_alpha_page(s, &off.r, 0), nullptr) << "page 0 has no texture of its own";
    EXPECT_EQ(text_lettra_ensure_alpha_page(s, &off.r, 99), nullptr);
}

// A colour glyph packed by hand (the colour path of the rasteriser is not
// drawn here): the page is registered when first asked for, uploaded whole
// when glyphs are added, and registered again after the cache evicts it.
TEST_F(Gpu_Engine_Text, Colour_Pages_Come_Back_After_Eviction) {
    std::vector<uint8_t> red(16 * 16 * 4);
    for (size_t i = 0; i < red.size(); i += 4) {
        red[i] = 255;
        red[i + 3] = 255;
    }
    const float bearing[2] = {0, -16};
    raster::Atlas_Slot slot;
    ASSERT_EQ(raster::atlas_pack_rgba(s->atlas, base::Span<const uint8_t>(red.data(), red.size()),
                                      16, 16, slot, bearing),
              parse::Error::None);
    ASSERT_TRUE(slot.is_color);
    base::Str key = text_lettra_color_key(0);
    EXPECT_EQ(std::string(key), "vitral://lettra-color-atlas/0");

    Image_Entry* e = text_lettra_ensure_color_atlas(s, &off.r, 0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->width, 1024u);
    EXPECT_FALSE(s->atlas.pages_color[0].is_dirty) << "registered whole and left clean";
    EXPECT_EQ(text_lettra_ensure_color_atlas(s, &off.r, 0), e) << "a hit, not a new upload";
    EXPECT_EQ(text_lettra_ensure_color_atlas(s, &off.r, 1), nullptr) << "no such page";

    // Evicted; a new colour glyph makes the page dirty; the frame end
    // registers it again under the same key.
    ASSERT_TRUE(image_cache_drop(&off.r.images, &off.r, key));
    ASSERT_EQ(image_cache_find(&off.r.images, key), nullptr);
    ASSERT_EQ(raster::atlas_pack_rgba(s->atlas, base::Span<const uint8_t>(red.data(), red.size()),
                                      16, 16, slot, bearing),
              parse::Error::None);
    ASSERT_TRUE(off.begin());
    frame_end(&off.r);
    EXPECT_NE(image_cache_find(&off.r.images, key), nullptr);
    EXPECT_FALSE(s->atlas.pages_color[0].is_dirty);

    // Evicted again with nothing new: the next draw registers it, and it
    // shows its own colours.
    ASSERT_TRUE(image_cache_drop(&off.r.images, &off.r, key));
    ASSERT_TRUE(off.begin());
    e = text_lettra_ensure_color_atlas(s, &off.r, 0);
    ASSERT_NE(e, nullptr);
    batch_push_image(&off.r, e->dset, {10, 10}, {16, 16}, {slot.uv_rect[0], slot.uv_rect[1]},
                     {slot.uv_rect[2], slot.uv_rect[3]}, {1, 1, 1, 1}, 0);
    std::vector<uint8_t> px = off.end_and_read();
    Px p = px_at(px, 512, 18, 18);
    EXPECT_GT(p.r, 250) << px_str(p);
    EXPECT_LT(p.g, 5) << px_str(p);
}

// An emoji through draw_text: its colour page is registered in the image
// cache at the draw, and it keeps its own colours whatever the text colour.
TEST_F(Gpu_Engine_Text, Emoji_Draw_In_Their_Own_Colours) {
    ASSERT_TRUE(off.begin());
    draw_text(&off.r, "\xf0\x9f\x98\x80", {20, 120}, 80, {1, 0, 0, 1}, 0);  // U+1F600, red text
    ASSERT_GE(s->atlas.pages_color.len, 1u);
    Image_Entry* e = image_cache_find(&off.r.images, text_lettra_color_key(0));
    ASSERT_NE(e, nullptr) << "the colour page was registered by the draw";
    EXPECT_TRUE(drawn_with(off.r.cur->batch, e->dset));
    EXPECT_FALSE(s->atlas.pages_color[0].is_dirty) << "uploaded whole at the draw";
    std::vector<uint8_t> px = off.end_and_read();
    int yellow = 0, red = 0;
    for (uint32_t y = 0; y < 140; y++)
        for (uint32_t x = 0; x < 160; x++) {
            Px p = px_at(px, 512, x, y);
            if (p.a > 250 && p.r > 200 && p.g > 150 && p.b < 120) yellow++;
            if (p.a > 250 && p.r > 200 && p.g < 40 && p.b < 40) red++;
        }
    EXPECT_GT(yellow, 500) << "the face is yellow";
    EXPECT_EQ(red, 0) << "the text colour does not tint it";
}

// Frames with new glyphs in most of them: new sizes fill pages, new pages
// get textures mid-run; the validation layers stay silent throughout.
TEST_F(Gpu_Engine_Text, A_Thousand_Frames_Of_Growing_Atlases_Stay_Valid) {
    const char* words[] = {"Documents", "Pictures", "Music", "\u05e9\u05dc\u05d5\u05dd 42",
                           "AV Wa", "Q\u0301"};
    for (int frame = 0; frame < 1000; frame++) {
        ASSERT_TRUE(off.begin()) << frame;
        float size = 10 + float(frame % 250) * 0.6f;
        for (int i = 0; i < 6; i++)
            draw_text(&off.r, words[i], {float(i * 80) + float(frame % 4) * 0.25f, 40.0f + float(i * 30)},
                      size, {1, 1, 1, 1}, Font(frame % 4));
        frame_end(&off.r);
        base::arena_reset(base::g_scratch);
    }
    EXPECT_GE(s->atlas.pages_alpha.len, 3u) << "the run made pages beyond the first";
    for (uint32_t n = 1; n < s->atlas.pages_alpha.len; n++)
        EXPECT_NE(s->alpha_pages[n - 1].image, VK_NULL_HANDLE) << n;
}

}  // namespace
}  // namespace vitral::test
