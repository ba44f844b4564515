// The retained frame: the diff's matches on tables of sequences, damage
// rectangles, and on lavapipe under the validation layers (with
// synchronisation validation) the frame modes, a texture changed under an
// unchanged quad, and 1,000 frames of mixed changes compared with a full
// redraw.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/arena.h"
#include "tests/vitral/gpu_offscreen.h"
#include "vitral/clip.h"
#include "vitral/draw.h"
#include "vitral/image.h"
#include "vitral/retain.h"

namespace vitral::test {
namespace {

// ---- diff -------------------------------------------------------------------

struct Diff_Row {
    const char* name;
    std::vector<uint64_t> a, b;
    size_t common;      // length of the longest common subsequence
    uint32_t max_edits;
};

// The matches must pair equal values in order, and as many as the longest
// common subsequence has (Myers finds a shortest edit script).
TEST(Retain_Diff, Matches_Are_A_Longest_Common_Subsequence) {
    const Diff_Row rows[] = {
        {"equal", {1, 2, 3, 4}, {1, 2, 3, 4}, 4, 256},
        {"one replaced", {1, 2, 3, 4, 5}, {1, 2, 9, 4, 5}, 4, 256},
        {"inserted", {1, 2, 3}, {1, 2, 7, 3}, 3, 256},
        {"deleted", {1, 2, 3, 4}, {1, 3, 4}, 3, 256},
        {"two far apart", {1, 2, 3, 4, 5, 6, 7, 8}, {1, 9, 3, 4, 5, 6, 9, 8}, 6, 256},
        {"moved to the end", {1, 2, 3, 4}, {2, 3, 4, 1}, 3, 256},
        {"all new", {1, 2, 3}, {4, 5, 6}, 0, 256},
        {"from nothing", {}, {1, 2}, 0, 256},
        {"to nothing", {1, 2}, {}, 0, 256},
        {"repeats", {5, 5, 5, 1, 5}, {5, 1, 5, 5, 5}, 4, 256},
        // Past the edit budget only the common prefix and suffix are kept.
        {"over budget", {1, 2, 3, 4, 5, 6}, {1, 7, 3, 8, 5, 6}, 3, 2},
    };
    for (const Diff_Row& row : rows) {
        std::vector<uint8_t> am(row.a.size() + 1, 7), bm(row.b.size() + 1, 7);
        List<int32_t> trace;
        retain_diff(base::Span<const uint64_t>(row.a.data(), row.a.size()),
                    base::Span<const uint64_t>(row.b.data(), row.b.size()),
                    base::Span<uint8_t>(am.data(), row.a.size()),
                    base::Span<uint8_t>(bm.data(), row.b.size()), row.max_edits, trace);
        list_free(trace);
        std::vector<uint64_t> ka, kb;
        for (size_t i = 0; i < row.a.size(); i++) {
            ASSERT_LE(am[i], 1) << row.name;
            if (am[i]) ka.push_back(row.a[i]);
        }
        for (size_t j = 0; j < row.b.size(); j++) {
            ASSERT_LE(bm[j], 1) << row.name;
            if (bm[j]) kb.push_back(row.b[j]);
        }
        EXPECT_EQ(ka, kb) << row.name;
        EXPECT_EQ(ka.size(), row.common) << row.name;
    }
}

// ---- damage -----------------------------------------------------------------

bool overlap(const Damage_Rect& a, const Damage_Rect& b) {
    return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}
bool inside(const Damage_Rect& in, const Damage_Rect& out) {
    return in.x0 >= out.x0 && in.y0 >= out.y0 && in.x1 <= out.x1 && in.y1 <= out.y1;
}

TEST(Retain_Damage, Rectangles_Stay_Apart_And_Cover_What_Was_Added) {
    struct Row {
        const char* name;
        std::vector<Damage_Rect> add;
        uint32_t max;
        size_t want;  // rectangles left
    };
    const Row rows[] = {
        {"disjoint", {{0, 0, 10, 10}, {20, 0, 30, 10}}, 16, 2},
        {"touching stay apart", {{0, 0, 10, 10}, {10, 0, 20, 10}}, 16, 2},
        {"overlap merges", {{0, 0, 10, 10}, {5, 5, 15, 15}}, 16, 1},
        {"a bridge merges a chain", {{0, 0, 10, 10}, {20, 0, 30, 10}, {5, 2, 25, 4}}, 16, 1},
        {"empty ignored", {{5, 5, 5, 9}, {0, 0, 0, 0}}, 16, 0},
        {"capped", {{0, 0, 2, 2}, {10, 0, 12, 2}, {20, 0, 22, 2}, {30, 0, 32, 2}, {0, 50, 2, 52}}, 3, 3},
    };
    for (const Row& row : rows) {
        List<Damage_Rect> list;
        for (const Damage_Rect& d : row.add) damage_add(list, d, row.max);
        EXPECT_EQ(list.len, row.want) << row.name;
        for (uint32_t i = 0; i < list.len; i++)
            for (uint32_t j = i + 1; j < list.len; j++)
                EXPECT_FALSE(overlap(list[i], list[j])) << row.name;
        for (const Damage_Rect& d : row.add) {
            if (d.x1 <= d.x0 || d.y1 <= d.y0) continue;
            bool covered = false;
            for (uint32_t i = 0; i < list.len; i++) covered = covered || inside(d, list[i]);
            EXPECT_TRUE(covered) << row.name;
        }
        list_free(list);
    }
}

// ---- frames on the driver ---------------------------------------------------

constexpr uint32_t W = 320, H = 240;

// The validation layers watch every test here; their messages go to stdout.
// Each frame is drawn twice on one renderer (the process has one Vulkan
// dispatch table): through the retained path, then straight into the
// acquired image as the full redraw does, which leaves the retained image
// and its bookkeeping alone.
struct Retain_Gpu : ::testing::Test {
    Offscreen off;
    void SetUp() override {
        setenv("VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation", 1);
        setenv("VK_LAYER_ENABLES", "VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT", 1);
        testing::internal::CaptureStdout();
        ASSERT_TRUE(off.init(W, H));
    }
    void TearDown() override {
        off.destroy();
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, "") << out.substr(0, 4000);
        unsetenv("VK_INSTANCE_LAYERS");
        unsetenv("VK_LAYER_ENABLES");
    }
    const Retain_Stats& stats() { return off.r.cur->retain.stats; }
    Frame_Mode mode() { return off.r.cur->retain.mode; }
    // The frame through both paths: the retained one's pixels in a, the
    // full redraw's in b (both empty when not read back).
    template <typename Draw>
    void both(Draw draw, std::vector<uint8_t>* a, std::vector<uint8_t>* b, bool read = true) {
        for (int k = 0; k < 2; k++) {
            off.r.cur->full_redraw = k == 1;
            ASSERT_TRUE(off.begin());
            draw(off.r);
            if (read) {
                *(k == 0 ? a : b) = off.end_and_read();
            } else {
                frame_end(&off.r);
            }
            base::arena_reset(base::g_scratch);
        }
        off.r.cur->full_redraw = false;
    }
};

// Largest channel difference of two read-backs (256 when they cannot be
// compared).
int max_diff(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size() || a.empty()) return 256;
    int m = 0;
    for (size_t i = 0; i < a.size(); i++) {
        int d = std::abs((int)a[i] - (int)b[i]);
        if (d > m) m = d;
    }
    return m;
}

std::vector<uint8_t> rgba_of(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    std::vector<uint8_t> px;
    for (uint32_t i = 0; i < w * h; i++) px.insert(px.end(), {r, g, b, a});
    return px;
}

// A host that asks for its first frame without the retained image gets it
// drawn straight into the acquired image, with the pixels the retained path
// would give; the second frame makes the retained image and draws it in
// full, and an unchanged third is only copied.
TEST_F(Retain_Gpu, First_Frame_Direct_Makes_The_Retained_Image_With_The_Second) {
    off.r.first_frame_direct = true;
    auto draw = [](Renderer& r) {
        draw_shadow(&r, {40, 40}, {60, 60}, 8, 16, {0, 0, 0, 0.4f}, {0, 4});
        draw_rect(&r, {200, 100}, {50, 30}, {0.2f, 0.5f, 0.9f, 0.7f}, 4);
    };
    std::vector<uint8_t> direct, full;
    ASSERT_TRUE(off.begin());
    draw(off.r);
    direct = off.end_and_read();
    base::arena_reset(base::g_scratch);
    EXPECT_EQ(off.r.cur->retained_image, VK_NULL_HANDLE);
    EXPECT_EQ(stats().full + stats().partial + stats().copy, 0u);
    std::vector<uint8_t> a, b;
    both(draw, &a, &b);
    EXPECT_NE(off.r.cur->retained_image, VK_NULL_HANDLE);
    EXPECT_EQ(mode(), Frame_Mode::Full);
    EXPECT_EQ(stats().full, 1u);
    EXPECT_EQ(max_diff(direct, a), 0);
    EXPECT_EQ(max_diff(a, b), 0);
    both(draw, &a, &b);
    EXPECT_EQ(mode(), Frame_Mode::Copy);
    EXPECT_EQ(max_diff(direct, a), 0);
    EXPECT_GT(px_at(a, W, 225, 115).b, 100);
}

// A texture rewritten in place under a quad that stays the same must be
// drawn again; an untouched frame is only copied.
TEST_F(Retain_Gpu, A_Texture_Changed_Under_An_Unchanged_Quad_Is_Drawn_Again) {
    std::vector<uint8_t> red = rgba_of(8, 8, 255, 0, 0, 255);
    ASSERT_TRUE(image_load_pixels(&off.r, "tex", 8, 8, base::Bytes(red.data(), red.size())));
    auto draw = [](Renderer& r) {
        draw_shadow(&r, {40, 40}, {60, 60}, 8, 16, {0, 0, 0, 0.4f}, {0, 4});
        Image_Entry* e = image_cache_find(&r.images, "tex");
        if (e) batch_push_image(&r, e->dset, {50, 50}, {40, 40}, {0, 0}, {1, 1}, {1, 1, 1, 1}, 6);
        draw_rect(&r, {200, 100}, {50, 30}, {0.2f, 0.5f, 0.9f, 0.7f}, 4);
    };
    std::vector<uint8_t> a, b;
    both(draw, &a, &b);
    EXPECT_EQ(mode(), Frame_Mode::Full);
    EXPECT_EQ(max_diff(a, b), 0);
    both(draw, &a, &b);
    EXPECT_EQ(mode(), Frame_Mode::Copy);
    EXPECT_EQ(max_diff(a, b), 0);

    std::vector<uint8_t> green = rgba_of(8, 8, 0, 255, 0, 255);
    ASSERT_TRUE(image_update_pixels(&off.r, "tex", 8, 8, base::Bytes(green.data(), green.size())));
    both(draw, &a, &b);
    EXPECT_EQ(mode(), Frame_Mode::Partial);
    EXPECT_EQ(max_diff(a, b), 0);
    Px centre = px_at(a, W, 70, 70);
    EXPECT_GT(centre.g, 200);
    EXPECT_LT(centre.r, 10);
    // Only the image's box was drawn again, not the rectangle far away.
    EXPECT_LT(stats().damaged_px, 60u * 60u);
}

// 1,000 frames that keep, move, recolour, add and drop quads (with images
// and clips), and resize now and then, against a full redraw every frame.
// A frame drawn in full goes in runs: quads of two textures alternating
// over disjoint places need one draw per texture; where one quad covers
// another the order stays, whatever texture each has. The pixels are those
// of the batch's order (the full redraw).
TEST_F(Retain_Gpu, Full_Frames_Draw_In_Runs_And_Keep_The_Order_Where_Quads_Meet) {
    off.r.draw_in_runs = true;
    std::vector<uint8_t> red = rgba_of(8, 8, 255, 0, 0, 255), green = rgba_of(8, 8, 0, 255, 0, 255);
    ASSERT_TRUE(image_load_pixels(&off.r, "red", 8, 8, base::Bytes(red.data(), red.size())));
    ASSERT_TRUE(image_load_pixels(&off.r, "green", 8, 8, base::Bytes(green.data(), green.size())));
    struct Case {
        const char* name;
        std::vector<std::pair<Vec2, const char*>> quads;  // 20 x 20 images, in order
        uint32_t max_draws;
        std::vector<std::pair<Vec2, const char*>> shows;  // a pixel and the texture on top there
    };
    std::vector<Case> cases;
    {
        Case c{"alternating, apart", {}, 2, {}};
        // Apart by more than the ordering's cells (and the pixel each box
        // is grown by).
        for (int i = 0; i < 12; i++)
            c.quads.push_back({{10.0f + 50 * (i % 6), 10.0f + 40 * (i / 6)}, i % 2 ? "green" : "red"});
        c.shows = {{{15, 15}, "red"}, {{65, 15}, "green"}, {{15, 55}, "red"}};
        cases.push_back(c);
    }
    cases.push_back({"green over red, then red over green",
                     {{{10, 50}, "red"}, {{15, 55}, "green"}, {{100, 50}, "green"}, {{105, 55}, "red"}},
                     4,
                     {{{32, 72}, "green"}, {{122, 72}, "red"}, {{12, 52}, "red"}, {{102, 52}, "green"}}});
    cases.push_back({"a stack of eight, alternating",
                     {{{200, 100}, "red"}, {{200, 100}, "green"}, {{200, 100}, "red"}, {{200, 100}, "green"},
                      {{200, 100}, "red"}, {{200, 100}, "green"}, {{200, 100}, "red"}, {{200, 100}, "green"}},
                     8,
                     {{{210, 110}, "green"}}});
    for (const Case& c : cases) {
        auto draw = [&](Renderer& r) {
            draw_shadow(&r, {150, 150}, {60, 40}, 8, 16, {0, 0, 0, 0.4f}, {0, 4});
            for (const auto& [at, key] : c.quads) {
                Image_Entry* e = image_cache_find(&r.images, key);
                if (e) batch_push_image(&r, e->dset, at, {20, 20}, {0, 0}, {1, 1}, {1, 1, 1, 1}, 0);
            }
        };
        retain_invalidate(&off.r.cur->retain);
        std::vector<uint8_t> a, b;
        both(draw, &a, &b);
        EXPECT_EQ(mode(), Frame_Mode::Full) << c.name;
        EXPECT_EQ(max_diff(a, b), 0) << c.name;
        EXPECT_LE(off.r.cur->retain.draws.len, c.max_draws) << c.name;
        for (const auto& [at, key] : c.shows) {
            Px p = px_at(a, W, (uint32_t)at.x, (uint32_t)at.y);
            bool is_red = p.r > 200 && p.g < 50, is_green = p.g > 200 && p.r < 50;
            EXPECT_TRUE(std::string(key) == "red" ? is_red : is_green) << c.name << " at " << at.x << ", " << at.y;
        }
    }
}

// Random frames drawn in full, in runs: boxes, shadows, images of two
// textures and clipped boxes, overlapping at random, each frame equal to
// the batch's order, with fewer draws than ranges.
TEST_F(Retain_Gpu, Random_Frames_In_Runs_Equal_The_Full_Redraw) {
    off.r.draw_in_runs = true;
    std::vector<uint8_t> one = rgba_of(8, 8, 200, 40, 90, 160), two = rgba_of(8, 8, 30, 220, 120, 255);
    ASSERT_TRUE(image_load_pixels(&off.r, "one", 8, 8, base::Bytes(one.data(), one.size())));
    ASSERT_TRUE(image_load_pixels(&off.r, "two", 8, 8, base::Bytes(two.data(), two.size())));
    uint32_t seed = 777;
    auto rnd = [&](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    uint64_t draws = 0, ranges = 0;
    for (int f = 0; f < 60; f++) {
        struct Box {
            float x, y, w, h;
            Color c;
            uint32_t kind;  // 0 rect, 1 shadow, 2 and 3 the two images, 4 clipped rect,
                            // 5 image clipped to its own box, as an image view draws it
        };
        std::vector<Box> boxes;
        // Later frames crowd more boxes into less room.
        uint32_t n = 20 + 4 * (uint32_t)f, room = f < 30 ? 300 : 120;
        for (uint32_t i = 0; i < n; i++)
            boxes.push_back({(float)rnd(room), (float)rnd(room * 3 / 4), 4.0f + rnd(40), 4.0f + rnd(40),
                             {rnd(100) / 100.0f, rnd(100) / 100.0f, rnd(100) / 100.0f, 0.2f + rnd(80) / 100.0f},
                             rnd(6)});
        // The clipped images sit at quarter pixels, so that their clips cut
        // up to half a pixel off each side.
        for (Box& b : boxes)
            if (b.kind == 5) b.x += 0.25f * (float)rnd(4), b.y += 0.25f * (float)rnd(4);
        auto draw = [&](Renderer& r) {
            Image_Entry* e1 = image_cache_find(&r.images, "one");
            Image_Entry* e2 = image_cache_find(&r.images, "two");
            for (const Box& b : boxes) {
                switch (b.kind) {
                case 0: draw_rect(&r, {b.x, b.y}, {b.w, b.h}, b.c, 3); break;
                case 1: draw_shadow(&r, {b.x, b.y}, {b.w, b.h}, 4, 10, b.c, {0, 3}); break;
                case 2:
                case 3:
                    if (Image_Entry* e = b.kind == 2 ? e1 : e2)
                        batch_push_image(&r, e->dset, {b.x, b.y}, {b.w, b.h}, {0, 0}, {1, 1}, b.c, 0);
                    break;
                case 4:
                    push_clip(&r, {b.x + 3, b.y + 3}, {b.w / 2, b.h / 2});
                    draw_rect(&r, {b.x, b.y}, {b.w, b.h}, b.c, 0);
                    pop_clip(&r);
                    break;
                default:
                    push_clip(&r, {b.x, b.y}, {b.w, b.h});
                    if (e1) batch_push_image(&r, e1->dset, {b.x, b.y}, {b.w, b.h}, {0, 0}, {1, 1}, b.c, 2);
                    pop_clip(&r);
                }
            }
        };
        retain_invalidate(&off.r.cur->retain);
        std::vector<uint8_t> a, b;
        both(draw, &a, &b);
        ASSERT_EQ(mode(), Frame_Mode::Full) << "frame " << f;
        ASSERT_EQ(max_diff(a, b), 0) << "frame " << f;
        draws += off.r.cur->retain.draws.len;
        ranges += off.r.cur->batch.ranges.len;
    }
    EXPECT_LT(draws * 2, ranges);
}

// An image at a fractional position pokes out of the whole-pixel clip of
// its box. Its quad is cut to the clip, so that the scissor cuts nothing
// and frames in runs keep one scissor over many images; the pixels are those
// the scissor gave the uncut quad. A quad that reaches further (a cropped
// image) keeps its size and its scissor.
TEST_F(Retain_Gpu, An_Image_Cut_To_Its_Clip_Covers_What_Its_Scissor_Did) {
    std::vector<uint8_t> pattern;
    for (uint32_t i = 0; i < 16 * 16; i++)
        pattern.insert(pattern.end(), {(uint8_t)(i * 7), (uint8_t)(i * 3), (uint8_t)(255 - i), 255});
    ASSERT_TRUE(image_load_pixels(&off.r, "pattern", 16, 16, base::Bytes(pattern.data(), pattern.size())));
    struct Case {
        Vec2 pos, size;
        float radius;
        bool cut;
    } cases[] = {
        {{10.5f, 20.5f}, {52, 52}, 0, true},   // the desktop's icons: half a pixel down
        {{30.25f, 9.75f}, {23, 17.5f}, 4, true},
        {{40.5f, 40.5f}, {7, 7}, 0, true},
        {{5, 5}, {30, 30}, 0, false},          // whole pixels: nothing to cut
        {{20.9f, 20}, {30, 30}, 0, false},     // 0.9 px out on the left: the scissor's
    };
    for (const Case& c : cases) {
        auto draw = [&](Renderer& r, bool uncut) {
            Image_Entry* e = image_cache_find(&r.images, "pattern");
            ASSERT_NE(e, nullptr);
            Window_Target* t = r.cur;
            push_clip(&r, c.pos, c.size);
            uint32_t first = t->batch.vertices.len;
            batch_push_image(&r, e->dset, c.pos, c.size, {0, 0}, {1, 1}, {1, 1, 1, 1}, c.radius);
            pop_clip(&r);
            ASSERT_EQ(t->batch.vertices.len, first + 4);
            const Vertex* v = t->batch.vertices.ptr + first;
            bool moved = v[0].pos.x != c.pos.x || v[0].pos.y != c.pos.y ||
                         v[2].pos.x != c.pos.x + c.size.x || v[2].pos.y != c.pos.y + c.size.y;
            EXPECT_EQ(moved, c.cut) << c.pos.x << ", " << c.pos.y;
            if (!uncut) return;
            // The quad as given, left to the scissor.
            Vertex* w = t->batch.vertices.ptr + first;
            const float xs[4] = {c.pos.x, c.pos.x + c.size.x, c.pos.x + c.size.x, c.pos.x};
            const float ys[4] = {c.pos.y, c.pos.y, c.pos.y + c.size.y, c.pos.y + c.size.y};
            const float us[4] = {0, 1, 1, 0}, vs[4] = {0, 0, 1, 1};
            for (int k = 0; k < 4; k++) w[k].pos = {xs[k], ys[k]}, w[k].uv = {us[k], vs[k]};
        };
        std::vector<uint8_t> cut, scissored;
        for (int k = 0; k < 2; k++) {
            off.r.cur->full_redraw = true;
            ASSERT_TRUE(off.begin());
            draw(off.r, k == 1);
            (k == 0 ? cut : scissored) = off.end_and_read();
            base::arena_reset(base::g_scratch);
        }
        off.r.cur->full_redraw = false;
        EXPECT_EQ(max_diff(cut, scissored), 0) << c.pos.x << ", " << c.pos.y;
        bool drawn = false;
        for (size_t i = 3; i < cut.size(); i += 4) drawn |= cut[i] != 0;
        EXPECT_TRUE(drawn);
    }
}

TEST_F(Retain_Gpu, A_Thousand_Mixed_Frames_Equal_The_Full_Redraw) {
    std::vector<uint8_t> pattern;
    for (uint32_t i = 0; i < 16 * 16; i++)
        pattern.insert(pattern.end(), {(uint8_t)(i * 7), (uint8_t)(i * 3), (uint8_t)(255 - i), (uint8_t)(i | 64)});
    ASSERT_TRUE(image_load_pixels(&off.r, "pattern", 16, 16, base::Bytes(pattern.data(), pattern.size())));
    uint32_t w = W, h = H;
    int worst = 0, compared = 0;
    uint32_t seed = 12345;
    auto rnd = [&](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    struct Box {
        float x, y, w, h;
        Color c;
        int kind;  // 0 rect, 1 shadow, 2 image, 3 clipped rect
    };
    std::vector<Box> boxes;
    for (int i = 0; i < 40; i++)
        boxes.push_back({(float)rnd(w), (float)rnd(h), 10.0f + rnd(60), 10.0f + rnd(60),
                         {rnd(100) / 100.0f, rnd(100) / 100.0f, rnd(100) / 100.0f, 0.2f + rnd(80) / 100.0f},
                         (int)rnd(4)});
    for (int f = 0; f < 1000; f++) {
        int what = f % 10;
        if (what == 3 || what == 7) {  // move one
            Box& b = boxes[rnd(boxes.size())];
            b.x += (float)rnd(21) - 10;
            b.y += (float)rnd(21) - 10;
        } else if (what == 5) {        // recolour one
            boxes[rnd(boxes.size())].c.a = rnd(100) / 100.0f;
        } else if (what == 8) {        // add or drop one
            if (rnd(2) && boxes.size() > 10) {
                boxes.erase(boxes.begin() + rnd(boxes.size()));
            } else {
                boxes.insert(boxes.begin() + rnd(boxes.size()),
                             Box{(float)rnd(w), (float)rnd(h), 30, 20, {1, 0.5f, 0, 0.8f}, (int)rnd(4)});
            }
        } else if (what == 9 && f % 100 == 99) {  // everything moves
            for (Box& b : boxes) b.x += 3;
        }
        if (f % 250 == 249) {  // a resize
            w = w == W ? W - 40 : W;
            h = h == H ? H - 30 : H;
            off.w.size_px[0] = off.w.size_logical[0] = off.width = w;
            off.w.size_px[1] = off.w.size_logical[1] = off.height = h;
            ASSERT_TRUE(vk_recreate_swapchain(&off.r, &off.w));
        }
        auto draw = [&](Renderer& r) {
            Image_Entry* e = image_cache_find(&r.images, "pattern");
            for (const Box& b : boxes) {
                switch (b.kind) {
                case 0: draw_rect(&r, {b.x, b.y}, {b.w, b.h}, b.c, 5); break;
                case 1: draw_shadow(&r, {b.x, b.y}, {b.w, b.h}, 6, 12, b.c, {0, 3}); break;
                case 2:
                    if (e) batch_push_image(&r, e->dset, {b.x, b.y}, {b.w, b.h}, {0, 0}, {1, 1}, b.c, 4);
                    break;
                default:
                    push_clip(&r, {b.x + 5, b.y + 5}, {b.w / 2, b.h / 2});
                    draw_rect(&r, {b.x, b.y}, {b.w, b.h}, b.c, 0);
                    pop_clip(&r);
                }
            }
        };
        // Reading back every frame would take long: every fifth frame, and
        // each one around a resize, is compared.
        bool read = f % 5 == 0 || f % 250 >= 248;
        std::vector<uint8_t> a, b;
        both(draw, &a, &b, read);
        if (read) {
            int d = max_diff(a, b);
            if (d > worst) worst = d;
            compared++;
            ASSERT_LE(d, 1) << "frame " << f;
        }
    }
    EXPECT_EQ(worst, 0);
    EXPECT_GT(compared, 200);
    EXPECT_GT(stats().partial, 300u);
    EXPECT_GT(stats().copy, 200u);
    EXPECT_GE(stats().full, 4u);
}

}  // namespace
}  // namespace vitral::test
