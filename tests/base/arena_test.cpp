#include <gtest/gtest.h>

#include <cstring>

#include "base/arena.h"

using namespace base;

TEST(Arena, SmallAllocationsShareOneBlockAndAreAligned) {
    Arena a;
    for (int i = 0; i < 1000; i++) {
        void* p = arena_alloc(a, 24, 16);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ((uintptr_t)p % 16, 0u);
        memset(p, 0xAB, 24);
    }
    EXPECT_EQ(arena_block_count(a), 1u);
    arena_free_all(a);
}

TEST(Arena, ResetKeepsOnlyTheOldestBlock) {
    Arena a;
    void* first = arena_alloc(a, 100);
    arena_alloc(a, ARENA_MIN_BLOCK);        // does not fit: second block
    arena_alloc(a, 3 * ARENA_MIN_BLOCK);    // a large one gets a block of its own size
    EXPECT_EQ(arena_block_count(a), 3u);
    arena_reset(a);
    EXPECT_EQ(arena_block_count(a), 1u);
    EXPECT_EQ(a.total, 0u);
    // The kept block is reused from its start: a steady frame allocates nothing.
    EXPECT_EQ(arena_alloc(a, 100), first);
    arena_free_all(a);
    EXPECT_EQ(arena_block_count(a), 0u);
}

TEST(Arena, StringsAreCopiedAndTerminated) {
    Arena a;
    Str s = arena_printf(a, "%s/%d", "desk", 42);
    EXPECT_EQ(s, "desk/42");
    EXPECT_EQ(s.data()[s.size()], '\0');
    char* c = arena_cstr(a, Str("abc\0def", 3));
    EXPECT_STREQ(c, "abc");
    auto arr = arena_array<int>(a, 10);
    ASSERT_EQ(arr.size(), 10u);
    EXPECT_EQ(arr[9], 0);  // value-initialised
    EXPECT_EQ(arena_array<int>(a, SIZE_MAX / 2).size(), 0u);  // overflowing count
    arena_free_all(a);
}

TEST(Arena, RewindGivesBackWhatCameAfterTheMark) {
    struct Case {
        const char* label;
        size_t before;  // bytes handed out before the mark (0: an empty arena)
    } cases[] = {{"empty arena", 0}, {"in use", 1000}};
    for (const Case& c : cases) {
        Arena a;
        char* kept = c.before ? static_cast<char*>(arena_alloc(a, c.before, 1)) : nullptr;
        if (kept) memset(kept, 'k', c.before);
        Arena_Mark m = arena_mark(a);
        void* first = nullptr;
        // A loop whose every round needs more than a block: without the
        // rewind it would hold a hundred blocks at the end.
        for (int round = 0; round < 100; round++) {
            void* p = arena_alloc(a, 100, 1);
            if (round == 0) first = p;
            EXPECT_EQ(p, first) << c.label << ": each round starts where the mark was";
            arena_alloc(a, ARENA_MIN_BLOCK, 1);
            arena_rewind(a, m);
        }
        EXPECT_EQ(arena_block_count(a), 1u) << c.label;
        EXPECT_EQ(a.total, c.before) << c.label;
        for (size_t i = 0; i < c.before; i++) ASSERT_EQ(kept[i], 'k') << c.label;
        arena_free_all(a);
    }
}
