#include <gtest/gtest.h>

#include "base/span.h"

using base::Span;

TEST(Span, IndexAndSliceWithinBounds) {
    int a[5] = {1, 2, 3, 4, 5};
    Span<int> s(a);
    EXPECT_EQ(s.size(), 5u);
    EXPECT_EQ(s[4], 5);
    Span<int> mid = s.slice(1, 4);
    ASSERT_EQ(mid.size(), 3u);
    EXPECT_EQ(mid[0], 2);
    EXPECT_EQ(s.slice(5, 5).size(), 0u);  // empty tail is fine
    EXPECT_EQ(s.from(3)[1], 5);
    Span<const int> c = s;  // const view of a mutable span
    EXPECT_EQ(c.back(), 5);
}

// A violated bound prints one line that starts with the caller's location
// (this file, this line) and aborts.
TEST(SpanDeath, OutOfRangeIndexNamesCallerAndAborts) {
    int a[3] = {};
    Span<int> s(a);
    EXPECT_DEATH((void)s[3], "^[^\n]*span_test\\.cpp:[0-9]+:[0-9]+: index 3 out of range for length 3\n$");
    EXPECT_DEATH((void)s.slice(2, 4), "span_test\\.cpp:[0-9]+:[0-9]+: slice \\[2:4\\] out of range");
    EXPECT_DEATH((void)s.slice(2, 1), "slice \\[2:1\\]");
    EXPECT_DEATH((void)Span<int>().back(), "span_test\\.cpp.*back\\(\\) of an empty span");
}

TEST(SpanDeath, EnsureNamesCaller) {
    EXPECT_DEATH(base::ensure(false, "queue broken"), "span_test\\.cpp:[0-9]+:[0-9]+: queue broken");
}
