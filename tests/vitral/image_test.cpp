// The image cache on the real driver (lavapipe here), and image views
// decoded from the batch: the mip rules, the use counter, eviction, the
// refusals, and the release of entries a frame still draws.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "base/arena.h"
#include "tests/vitral/gpu_offscreen.h"
#include "tests/vitral/view_batch.h"
#include "tests/vitral/view_images.h"
#include "vitral/image.h"
#include "vitral/render_view.h"
#include "vitral/vk.h"

namespace vitral {
namespace {

// ---- CPU side: mip levels ---------------------------------------------------

std::vector<uint8_t> mip(const std::vector<uint8_t>& src, uint32_t sw, uint32_t sh, uint32_t dw,
                         uint32_t dh) {
    // The filler shows up bytes that downsample_mip leaves unwritten: no expected value below is
    // 0xEE, whereas a zero could pass for a correct result.
    std::vector<uint8_t> dst((size_t)dw * dh * 4, 0xEE);
    downsample_mip(base::Bytes(src.data(), src.size()), sw, sh,
                   base::Span<uint8_t>(dst.data(), dst.size()), dw, dh);
    return dst;
}

TEST(Image_Mips, Box_Filter_In_Linear_Light) {
    // Colour is averaged in linear light and encoded again: half of white is 0.5, which is 187.5
    // in sRGB and rounds to 188. Alpha is averaged as it is: (255 + 255 + 0 + 0) / 4 = 127.5,
    // which rounds to 128. On a side of length 1 the same row or column is read twice, so the
    // alphas 200 and 100 of the last case give 150.
    struct Case {
        const char* what;
        uint32_t sw, sh, dw, dh;
        std::vector<uint8_t> src, want;
    } cases[] = {
        {"white and black average to 188, not 128", 2, 2, 1, 1,
         {255, 255, 255, 255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 255}, {188, 188, 188, 255}},
        {"alpha 255, 255, 0, 0 rounds half up to 128", 2, 2, 1, 1,
         {10, 20, 30, 255, 10, 20, 30, 255, 10, 20, 30, 0, 10, 20, 30, 0}, {10, 20, 30, 128}},
        {"3 x 3 to 1 x 1 reads the top-left 2 x 2 only", 3, 3, 1, 1,
         {0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 0,
          0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 0,
          255, 255, 255, 0, 255, 255, 255, 0, 255, 255, 255, 0},
         {0, 0, 0, 255}},
        {"a 1-pixel-wide level uses its column twice", 1, 4, 1, 2,
         {255, 0, 0, 255, 0, 0, 255, 255, 0, 255, 0, 255, 0, 255, 0, 255},
         {188, 0, 188, 255, 0, 255, 0, 255}},
        {"mid grey stays put", 2, 1, 1, 1, {128, 64, 200, 200, 128, 64, 200, 100}, {128, 64, 200, 150}},
    };
    for (const Case& c : cases) EXPECT_EQ(mip(c.src, c.sw, c.sh, c.dw, c.dh), c.want) << c.what;
}

TEST(Image_Mips, Level_Counts_And_Chain) {
    // The count is one more than the number of halvings that take the longer side to 1: 300 needs
    // 8, so 9 levels, and 255 needs 7, so 8. The shorter side does not matter, and an image
    // without area has no levels.
    struct Case {
        uint32_t w, h, levels;
    } cases[] = {{300, 200, 9}, {1, 1, 1}, {2, 1, 2}, {1, 1000, 10}, {256, 256, 9}, {255, 3, 8},
                 {0, 0, 0}, {16384, 1, 15}};
    for (const Case& c : cases) EXPECT_EQ(image_mip_count(c.w, c.h), c.levels) << c.w << "x" << c.h;
    // 300 x 200: 150 x 100, 75 x 50, 37 x 25, 18 x 12, 9 x 6, 4 x 3, 2 x 1, 1 x 1.
    const uint32_t chain[9][2] = {{300, 200}, {150, 100}, {75, 50}, {37, 25}, {18, 12},
                                  {9, 6},     {4, 3},     {2, 1},   {1, 1}};
    uint32_t w = 300, h = 200;
    for (int l = 0; l < 9; l++) {
        EXPECT_EQ(w, chain[l][0]);
        EXPECT_EQ(h, chain[l][1]);
        // Halving rounds down, and a side that has reached 1 stays there while the other goes on:
        // 4 x 3 becomes 2 x 1 and then 1 x 1.
        w = w / 2 ? w / 2 : 1;
        h = h / 2 ? h / 2 : 1;
    }
}

// ---- on the GPU -------------------------------------------------------------

struct Images : ::testing::Test {
    // Each test gets a renderer of its own that draws into a 128 x 128 target, and so starts with
    // an empty cache.
    test::Offscreen off;
    test::Image_Dir dir;
    // Points into `off`, so it can be used from the end of SetUp until TearDown destroys the
    // renderer.
    Renderer* r = nullptr;

    void SetUp() override {
        ASSERT_FALSE(dir.path.empty());
        ASSERT_TRUE(off.init(128, 128));
        r = &off.r;
    }
    void TearDown() override { off.destroy(); }
    Image_Cache& cache() { return r->images; }
    // Writes a 2 x 2 image whose colour follows from its number, so a pixel read back can be
    // checked against i. The bytes wrap at 256: image 259 is (3, 21, 50), the same colour as image
    // 3. The name depends on i alone, so a later call gives the same path and can serve as the
    // cache key.
    std::string file(int i) {
        std::string name = "img" + std::to_string(i) + ".png";
        return dir.solid(name, 2, 2, (uint8_t)i, (uint8_t)(i * 7), 50);
    }
};

TEST_F(Images, A_File_Becomes_A_Mipmapped_Entry) {
    std::string p = dir.solid("a.png", 300, 200, 200, 100, 50);
    Image_Entry* e = image_cache_get(r, p);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->width, 300u);
    EXPECT_EQ(e->height, 200u);
    EXPECT_EQ(e->mip_count, 9u);
    EXPECT_FALSE(e->external);
    EXPECT_NE(e->dset, VK_NULL_HANDLE);
    // Pointers are compared, so a second decode into a new entry would fail here even if its
    // contents were equal.
    EXPECT_EQ(image_cache_get(r, p), e) << "a hit returns the same entry";
    EXPECT_EQ(image_cache_count(&cache()), 1u);
}

TEST_F(Images, Every_Get_Counts_A_Use_Hit_Or_Miss) {
    std::string a = file(1);
    // Later counts are taken relative to this value: the first get makes it u0 + 1, the missing
    // file u0 + 2 and the repeated get u0 + 3.
    uint64_t u0 = cache().use_counter;
    Image_Entry* e = image_cache_get(r, a);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(cache().use_counter, u0 + 1);
    EXPECT_EQ(e->last_use, u0 + 1);
    // The failure line is expected here, so it is captured and dropped to keep it out of the
    // test's output.
    testing::internal::CaptureStderr();
    EXPECT_EQ(image_cache_get(r, dir.path + "/missing.png"), nullptr);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(cache().use_counter, u0 + 2) << "a failed miss counts too";
    image_cache_get(r, a);
    EXPECT_EQ(cache().use_counter, u0 + 3);
    EXPECT_EQ(e->last_use, u0 + 3);
    // image_cache_find looks an entry up without touching the use counter, so tests can inspect
    // the cache without changing what will be evicted next.
    EXPECT_EQ(image_cache_find(&cache(), a), e);
    EXPECT_EQ(cache().use_counter, u0 + 3) << "inspection is no use";
}

TEST_F(Images, Entry_257_Evicts_The_Least_Recently_Used) {
    std::vector<std::string> paths;
    for (int i = 0; i < 257; i++) paths.push_back(file(i));
    // Loading in order makes the lowest number the least recently used, which is what the
    // evictions below rely on.
    for (int i = 0; i < 256; i++) ASSERT_NE(image_cache_get(r, paths[i]), nullptr) << i;
    ASSERT_EQ(image_cache_count(&cache()), 256u);
    // This hit makes paths[0] the newest entry. An eviction by age of loading would still take it,
    // while eviction by last use takes paths[1].
    image_cache_get(r, paths[0]);  // now paths[1] is the oldest
    ASSERT_NE(image_cache_get(r, paths[256]), nullptr);
    EXPECT_EQ(image_cache_count(&cache()), 256u);
    EXPECT_EQ(image_cache_find(&cache(), paths[1]), nullptr) << "the oldest went";
    EXPECT_NE(image_cache_find(&cache(), paths[0]), nullptr);
    EXPECT_EQ(cache().releases.len, 0u) << "no frame was drawing it: released at once";
    // The evicted path decodes again (and evicts the next oldest).
    ASSERT_NE(image_cache_get(r, paths[1]), nullptr);
    // The cache was full again, so bringing paths[1] back costs paths[2], the next oldest.
    EXPECT_EQ(image_cache_find(&cache(), paths[2]), nullptr);
}

TEST_F(Images, A_Failed_Decode_Prints_Each_Time_And_Costs_An_Entry_When_Full) {
    std::string bad = dir.raw("bad.png", "not an image at all");
    // Two rounds show that a failure is not remembered: the second request tries the file again
    // and prints its own line.
    for (int i = 0; i < 2; i++) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(image_cache_get(r, bad), nullptr);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.rfind("vitral: image decode failed: " + bad + " (", 0), 0u) << err;
        EXPECT_NE(err.find("unknown image type"), std::string::npos) << "stb's own reason: " << err;
    }
    // Damaged files of a real image: each a line, none an abort.
    std::string good = dir.solid("good.png", 40, 30, 1, 2, 3);
    std::string bytes;
    if (FILE* f = fopen(good.c_str(), "rb")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
        fclose(f);
    }
    // Makes sure that the file was read and is long enough for the damage below: at over 60 bytes,
    // at least bytes 40, 47 and 54 get flipped.
    ASSERT_GT(bytes.size(), 60u);
    std::string flipped = bytes;
    // A PNG's signature and header chunk take the first 33 bytes. Starting at 40 leaves them
    // intact, so the decoder accepts the header and meets the damage later. The copy of 30 bytes,
    // in contrast, ends inside the header chunk.
    for (size_t i = 40; i < flipped.size(); i += 7) flipped[i] = (char)(flipped[i] ^ 0x5A);
    for (const std::string& damaged : {bytes.substr(0, bytes.size() / 2), bytes.substr(0, 30), flipped}) {
        std::string p = dir.raw("damaged.png", damaged);
        testing::internal::CaptureStderr();
        EXPECT_EQ(image_cache_get(r, p), nullptr);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.rfind("vitral: image decode failed: " + p + " (", 0), 0u) << err;
    }
    testing::internal::CaptureStderr();
    EXPECT_EQ(image_cache_get(r, dir.path + "/none.png"), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "vitral: image decode failed: " + dir.path + "/none.png (can't fopen)\n");
    testing::internal::CaptureStderr();
    // The explicit length keeps the NUL inside the string. Passed on as a C string, the path would
    // end at "a" and could name another file.
    EXPECT_EQ(image_cache_get(r, std::string("a\0b", 3)), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("NUL"), std::string::npos);

    // Fills the cache to its limit of 256, so the next request has to make room.
    for (int i = 0; i < 256; i++) ASSERT_NE(image_cache_get(r, file(i)), nullptr);
    testing::internal::CaptureStderr();
    image_cache_get(r, bad);
    testing::internal::GetCapturedStderr();
    // Room is made before the file is decoded, and a failed decode puts nothing in the freed
    // place: 256 - 1 = 255.
    EXPECT_EQ(image_cache_count(&cache()), 255u) << "a failed request on a full cache costs an entry";
    testing::internal::CaptureStderr();
    image_cache_get(r, bad);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(image_cache_count(&cache()), 255u) << "no longer full: nothing more goes";
}

TEST_F(Images, Oversize_Images_Are_Refused_Before_Allocation) {
    // The limit comes from the device, so the cases are built around it instead of around a fixed
    // size.
    uint32_t limit = cache().max_dimension;
    ASSERT_GT(limit, 0u);
    struct Case {
        const char* what;
        uint32_t w, h;
    } headers[] = {
        {"wider than the device", limit + 1, 4},
        {"taller than the device", 4, limit + 1},
        {"more pixels than the cap", 9000, 9000},
        {"a header near 2^31 per side", 0x7FFFFFF0u, 0x7FFFFFF0u},
    };
    for (const Case& c : headers) {
        // The file declares a size but holds no pixels, so the refusal has to follow from the
        // header.
        std::string p = dir.raw("huge.png", test::png_header_only(c.w, c.h));
        testing::internal::CaptureStderr();
        EXPECT_EQ(image_cache_get(r, p), nullptr) << c.what;
        std::string err = testing::internal::GetCapturedStderr();
        // Either line will do, because the decoder may reject a size itself before the cache
        // compares it with its limits.
        EXPECT_TRUE(err.rfind("vitral: image too large: " + p, 0) == 0 ||
                    err.rfind("vitral: image decode failed: " + p, 0) == 0)
            << c.what << ": " << err;
        EXPECT_EQ(image_cache_count(&cache()), 0u) << c.what;
    }
    // Pixel blocks: sizes past the device, sizes whose byte count overflows.
    std::vector<uint8_t> px(16, 0);
    // The first and last blocks have a byte count that matches their size, so it is the check of
    // the dimensions that refuses them. For 0x80000000 on each side, width * height * 4 is 2^64
    // and wraps to 0 in 64 bits, so a plain multiplication could not be relied on to spot the
    // mismatch.
    struct Block {
        uint32_t w, h;
        size_t bytes;
        const char* line;
    } blocks[] = {
        {limit + 1, 1, (size_t)(limit + 1) * 4, "does not fit the device"},
        {0x80000000u, 0x80000000u, 16, "size mismatch"},
        {0xFFFFFFFFu, 0xFFFFFFFFu, 16, "size mismatch"},
        {0, 4, 0, "does not fit the device"},
    };
    for (const Block& b : blocks) {
        std::vector<uint8_t> data(b.bytes, 0);
        testing::internal::CaptureStderr();
        EXPECT_EQ(image_cache_insert(r, "block", b.w, b.h, base::Bytes(data.data(), data.size())), nullptr);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(b.line), std::string::npos) << b.w << "x" << b.h << ": " << err;
        // A refused block must not leave a half-made entry under its key.
        EXPECT_EQ(image_cache_find(&cache(), "block"), nullptr);
    }
    testing::internal::CaptureStderr();
    // The same mismatch through image_load_pixels, whose line must name that function and the key.
    EXPECT_FALSE(image_load_pixels(r, "k", 0xFFFFFFFFu, 0xFFFFFFFFu, base::Bytes(px.data(), px.size())));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("image_load_pixels(k): size mismatch"),
              std::string::npos);
}

TEST_F(Images, Update_Pixels_Refuses_Missing_External_Or_Resized_Entries) {
    // The buffers hold 64, 64 and 16 bytes, so `small` is right for 2 x 2 and too short for 4 x 4.
    std::vector<uint8_t> a(4 * 4 * 4, 100), b(4 * 4 * 4, 200), small(2 * 2 * 4, 9);
    base::Bytes pa(a.data(), a.size()), pb(b.data(), b.size()), ps(small.data(), small.size());
    EXPECT_FALSE(image_update_pixels(r, "page", 4, 4, pb)) << "empty cache";
    ASSERT_TRUE(image_load_pixels(r, "page", 4, 4, pa));
    EXPECT_FALSE(image_update_pixels(r, "other", 4, 4, pb)) << "no such entry";
    // The data fits the size given, and the refusal comes from the entry being 4 x 4: an update
    // never resizes.
    EXPECT_FALSE(image_update_pixels(r, "page", 2, 2, ps)) << "another size";
    testing::internal::CaptureStderr();
    // Here the size matches the entry but the data does not: 4 * 4 * 4 = 64 bytes are needed and
    // 16 are given.
    EXPECT_FALSE(image_update_pixels(r, "page", 4, 4, ps));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "vitral: image_update_pixels(page): size mismatch (w=4 h=4, 16 bytes given)\n");
    Image_Entry* e = image_cache_find(&cache(), "page");
    ASSERT_NE(e, nullptr);
    // Set by hand to reach the refusal, and cleared again so that the update below is accepted.
    e->external = true;
    EXPECT_FALSE(image_update_pixels(r, "page", 4, 4, pb)) << "external";
    e->external = false;
    uint64_t before = cache().use_counter;
    EXPECT_TRUE(image_update_pixels(r, "page", 4, 4, pb));
    EXPECT_EQ(cache().use_counter, before + 1);
    EXPECT_EQ(e->last_use, cache().use_counter);
    // The entry keeps its address, so an update writes new pixels without replacing the entry.
    EXPECT_EQ(image_cache_find(&cache(), "page"), e) << "in place";
    // Once dropped, the key is unknown again, and an update does not bring it back.
    ASSERT_TRUE(image_cache_drop(&cache(), r, "page"));
    EXPECT_FALSE(image_update_pixels(r, "page", 4, 4, pb)) << "evicted";
}

TEST_F(Images, Load_Pixels_Replaces_Without_Evicting_Even_When_Full) {
    // 255 files and the page make exactly 256, so the replacement below happens on a full cache.
    for (int i = 0; i < 255; i++) ASSERT_NE(image_cache_get(r, file(i)), nullptr);
    std::vector<uint8_t> a(8 * 8 * 4, 10), b(16 * 4 * 4, 20);
    ASSERT_TRUE(image_load_pixels(r, "vitral://page/1", 8, 8, base::Bytes(a.data(), a.size())));
    ASSERT_EQ(image_cache_count(&cache()), 256u);
    // 8 x 8 and 16 x 4 both take 256 bytes, so the change of shape cannot be seen from the byte
    // count.
    ASSERT_TRUE(image_load_pixels(r, "vitral://page/1", 16, 4, base::Bytes(b.data(), b.size())));
    EXPECT_EQ(image_cache_count(&cache()), 256u);
    // file(0) is the least recently used entry and would be the first to go.
    EXPECT_NE(image_cache_find(&cache(), file(0)), nullptr) << "nothing evicted";
    Image_Entry* e = image_cache_find(&cache(), "vitral://page/1");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->width, 16u);
    // The levels follow the new longer side: 16, 8, 4, 2, 1.
    EXPECT_EQ(e->mip_count, 5u);
    ASSERT_TRUE(image_load_pixels(r, "vitral://page/2", 8, 8, base::Bytes(a.data(), a.size())));
    EXPECT_EQ(image_cache_count(&cache()), 256u) << "a new key when full evicts one";
}

// ---- image views ------------------------------------------------------------

TEST_F(Images, Image_View_Places_The_Texture_Inside_Its_Clip) {
    std::string wide = dir.solid("wide.png", 200, 100, 255, 0, 0);
    ASSERT_TRUE(off.begin());
    // pos, size and the uv pair describe the expected quad, and box_pos and box_size the expected
    // clip. For the 200 x 100 image in a 100 x 100 box, Contain scales by 0.5 and centres at y =
    // 10 + (100 - 50) / 2 = 35. Cover keeps the middle half of the width, u 0.25 to 0.75. None
    // starts at x = 10 + (100 - 200) / 2 = -40.
    struct Case {
        Image_Fit fit;
        float border;
        Vec2 pos, size, uv0, uv1;
        Vec2 box_pos, box_size;
        float radius;
    } cases[] = {
        {Image_Fit::Contain, 0, {10, 35}, {100, 50}, {0, 0}, {1, 1}, {10, 10}, {100, 100}, 12},
        {Image_Fit::Cover, 0, {10, 10}, {100, 100}, {0.25f, 0}, {0.75f, 1}, {10, 10}, {100, 100}, 12},
        {Image_Fit::Fill, 0, {10, 10}, {100, 100}, {0, 0}, {1, 1}, {10, 10}, {100, 100}, 12},
        {Image_Fit::None, 0, {-40, 10}, {200, 100}, {0, 0}, {1, 1}, {10, 10}, {100, 100}, 12},
        {Image_Fit::Contain, 5, {15, 37.5f}, {90, 45}, {0, 0}, {1, 1}, {15, 15}, {90, 90}, 7},
    };
    for (const Case& c : cases) {
        // Starts an empty batch for each case, so the decoded quads belong to one view.
        batch_begin(r);
        View_Image im{};
        im.path = wide;
        im.fit = c.fit;
        im.tint = {1, 1, 1, 0.5f};
        im.radius = 12;
        // A border of 5 shrinks the box to 90 x 90 at 15, 15 and the inner radius to 12 - 5 = 7.
        // The picture is then 90 x 45, at y = 15 + (90 - 45) / 2 = 37.5.
        im.border = c.border;
        im.border_color = {0, 0, 1, 1};
        render_view(r, im, {10, 10}, {100, 100});
        test::Decoded_Batch d = test::decode_batch(*r);
        std::vector<test::Quad> img = d.of_kind(KIND_IMAGE);
        ASSERT_EQ(img.size(), 1u);
        const test::Quad& q = img[0];
        EXPECT_FLOAT_EQ(q.pos.x, c.pos.x) << int(c.fit);
        EXPECT_FLOAT_EQ(q.pos.y, c.pos.y) << int(c.fit);
        EXPECT_FLOAT_EQ(q.size.x, c.size.x) << int(c.fit);
        EXPECT_FLOAT_EQ(q.size.y, c.size.y) << int(c.fit);
        EXPECT_FLOAT_EQ(q.uv0.x, c.uv0.x);
        EXPECT_FLOAT_EQ(q.uv0.y, c.uv0.y);
        EXPECT_FLOAT_EQ(q.uv1.x, c.uv1.x);
        EXPECT_FLOAT_EQ(q.uv1.y, c.uv1.y);
        EXPECT_FLOAT_EQ(q.color.a, 0.5f) << "tint";
        EXPECT_EQ(q.set, image_cache_find(&r->images, wide)->dset);
        // The clip is the box and not the quad. That matters for None, where the quad is twice as
        // wide as the box and the rest must be cut off.
        const uint32_t clip[4] = {(uint32_t)c.box_pos.x, (uint32_t)c.box_pos.y, (uint32_t)c.box_size.x,
                                  (uint32_t)c.box_size.y};
        for (int k = 0; k < 4; k++) EXPECT_EQ(q.clip[k], clip[k]) << int(c.fit);
        // The radius is that of the drawn quad, at most half its sides.
        EXPECT_FLOAT_EQ(q.radius, std::fmin(c.radius, std::fmin(c.size.x, c.size.y) / 2));
        if (c.border > 0) {
            std::vector<test::Quad> box = d.of_kind(KIND_BOX);
            ASSERT_EQ(box.size(), 1u);
            EXPECT_FLOAT_EQ(box[0].size.x, 100) << "the border fills the whole box first";
            EXPECT_FLOAT_EQ(box[0].radius, 12);
        }
        // Images bind a set of their own, so the batch has to go back to the default, or quads
        // drawn afterwards would sample this picture.
        EXPECT_EQ(d.ranges.back().set, VK_NULL_HANDLE) << "later quads use the default set";
        // A clip left on the stack would also cut whatever is drawn next.
        EXPECT_TRUE(r->cur->batch.clip_stack.empty());
    }
    // Drops the quads of the last case, so the frame opened by off.begin() ends with none of them;
    // the cases are judged from the decoded batch alone.
    batch_begin(r);
    off.end_and_read();
}

// More distinct images in one frame than the cache holds: the entries
// evicted while the frame still draws them wait for it, and the frame shows
// every image.
TEST_F(Images, Entries_A_Frame_Still_Draws_Wait_For_It) {
    std::vector<std::string> paths;
    for (int i = 0; i < 260; i++) paths.push_back(file(i));
    ASSERT_TRUE(off.begin());
    for (int i = 0; i < 260; i++) {
        View_Image im{};
        im.path = paths[i];
        im.tint = {1, 1, 1, 1};
        // A grid of 6-pixel cells, 20 to a row: image 259 lands at x = 19 * 6 = 114, y = 12 * 6 =
        // 72, so all 260 fit into 128 x 128.
        float x = (float)(i % 20) * 6, y = (float)(i / 20) * 6;
        render_view(r, im, {x, y}, {6, 6});
    }
    EXPECT_EQ(image_cache_count(&cache()), 256u);
    // 260 images less 256 places makes 4. They have left the cache, but queued quads still refer
    // to their textures, so these have to outlive the frame.
    EXPECT_EQ(cache().releases.len, 4u) << "images 0..3 were evicted while queued";
    std::vector<uint8_t> px = off.end_and_read();
    ASSERT_FALSE(px.empty());
    // Images 0 and 3 are the first and last of those evicted, 4 is the oldest that stayed and 259
    // is the last one drawn.
    for (int i : {0, 3, 4, 259}) {
        // Adding 3 samples the middle of the cell, away from its neighbours.
        test::Px got = test::px_at(px, 128, (uint32_t)(i % 20) * 6 + 3, (uint32_t)(i / 20) * 6 + 3);
        EXPECT_NEAR(got.r, i & 255, 1.01f) << "image " << i;
        EXPECT_NEAR(got.g, (i * 7) % 256, 1.01f) << "image " << i;
        EXPECT_NEAR(got.b, 50, 1.01f) << "image " << i;
    }
    // Destroying the waiting textures is allowed from here on, since the GPU has finished the
    // frame that drew them.
    image_cache_drain(&cache(), r);  // the frame has been waited for by the read-back
    EXPECT_EQ(cache().releases.len, 0u);
    // An eviction outside any frame releases at once.
    ASSERT_TRUE(image_cache_evict_lru(&cache(), r));
    EXPECT_EQ(cache().releases.len, 0u);
}

}  // namespace
}  // namespace vitral
