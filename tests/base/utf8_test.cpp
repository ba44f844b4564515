/*
 * Checks UTF-8 decoding against hand-written byte sequences, then feeds encoder output back
 * through the same decode loop, so the round trips rely on the decoder being right.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/utf8.h"

using namespace base;

static std::vector<uint32_t> decode(std::string s) {
    std::vector<uint32_t> out;
    // No increment here: utf8_next moves i itself, and must do so even on a bad byte or the loop
    // would never end.
    for (size_t i = 0; i < s.size();) out.push_back(utf8_next(s, &i));
    return out;
}

TEST(Utf8, DecodesWellFormedAndReplacesEachBadByte) {
    struct Case {
        const char* name;
        std::string in;
        std::vector<uint32_t> want;
    };
    const uint32_t R = REPLACEMENT_CHAR;
    // One replacement per bad byte, not per sequence: E0 cannot be followed by 80, so E0, 80 and
    // AF each give R. Literals are split before "a" and "b" because a hex escape would swallow
    // those letters.
    const Case cases[] = {
        {"ascii", "Ab", {'A', 'b'}},
        {"two byte", "\xC3\xA9", {0xE9}},
        {"three byte", "\xE6\xA1\x8C", {0x684C}},
        {"four byte", "\xF0\x9F\x98\x80", {0x1F600}},
        {"lone continuation", "\x80" "a", {R, 'a'}},
        {"overlong slash", "\xC0\xAF", {R, R}},
        {"overlong three byte", "\xE0\x80\xAF", {R, R, R}},
        {"surrogate", "\xED\xA0\x80", {R, R, R}},
        {"above max", "\xF4\x90\x80\x80", {R, R, R, R}},
        {"truncated at end", "a\xE6\xA1", {'a', R, R}},
        {"truncated before ascii", "\xE2\x82" "b", {R, R, 'b'}},
        {"lone lead byte", "\xC3", {R}},
        {"bad continuation", "\xE6" "a", {R, 'a'}},
        {"ff byte", "\xFF", {R}},
    };
    for (const Case& c : cases) EXPECT_EQ(decode(c.in), c.want) << c.name;
}

TEST(Utf8, EncodeRoundTrips) {
    for (uint32_t cp : {0x41u, 0xE9u, 0x684Cu, 0xFFFDu, 0x1F600u, 0x10FFFFu}) {
        char buf[4];
        int n = utf8_encode(cp, buf);
        // The length is passed because buf gets no terminator.
        EXPECT_EQ(decode(std::string(buf, (size_t)n)), std::vector<uint32_t>{cp});
    }
    char buf[4];
    EXPECT_EQ(utf8_encode(0xD800, buf), 3);  // a surrogate encodes as U+FFFD
    EXPECT_EQ(decode(std::string(buf, 3)), std::vector<uint32_t>{REPLACEMENT_CHAR});
}
