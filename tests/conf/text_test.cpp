// Reading configuration text: Unicode white space, fields, the integer
// syntax, lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "conf/text.h"

using namespace conf;

TEST(ConfText, TrimsUnicodeWhiteSpaceOnly) {
    struct Case {
        std::string in, want;
    };
    const Case cases[] = {
        {"  a b \t", "a b"},
        {"\r\n\v\fx\r", "x"},
        {"\xC2\x85x\xC2\xA0", "x"},                  // U+0085, U+00A0
        {"\xE3\x80\x80x\xE2\x80\x8A", "x"},          // U+3000, U+200A
        {"\xE2\x80\xA8\xE2\x80\xA9x\xE2\x80\xAF\xE2\x81\x9F", "x"},  // U+2028, U+2029, U+202F, U+205F
        {"\xE1\x9A\x80x", "x"},                      // U+1680
        {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},          // U+200B (zero width space) is not white space
        {"x\x85", "x\x85"},                          // a lone byte 0x85 is no character
        {"x\xA0", "x\xA0"},
        {"\xC2", "\xC2"},
        {"", ""},
        {" \xC2\xA0 ", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(std::string(trim_space(c.in)), c.want) << c.in;
}

TEST(ConfText, FieldsSplitAtRunsOfWhiteSpace) {
    std::vector<std::string_view> f = fields(" 1\t 2\xC2\xA0" "DP-1  x ");
    ASSERT_EQ(f.size(), 4u);
    EXPECT_EQ(f[0], "1");
    EXPECT_EQ(f[1], "2");
    EXPECT_EQ(f[2], "DP-1");
    EXPECT_EQ(f[3], "x");
    EXPECT_TRUE(fields("  ").empty());
    EXPECT_TRUE(fields("").empty());
}

TEST(ConfText, IntegerSyntax) {
    struct Case {
        const char* in;
        bool ok;
        int64_t want;
    };
    const Case cases[] = {
        {"0", true, 0},
        {"42", true, 42},
        {"-3", true, -3},
        {"+7", true, 7},
        {"-", false, 0},           // a sign alone is no sign, and no digit
        {"+", false, 0},
        {"-_", true, 0},           // a sign, then only skipped underscores
        {"1_0", true, 10},
        {"_1_", true, 1},
        {"0x10", true, 16},
        {"0XFF", false, 0},        // prefixes are lower case
        {"0xff", true, 255},
        {"0xFf", true, 255},
        {"-0x10", true, -16},
        {"0x", false, 0},          // a prefix needs something after it
        {"0b101", true, 5},
        {"0b2", false, 0},
        {"0o17", true, 15},
        {"0d19", true, 19},
        {"0z1b", true, 23},        // base 12
        {"0zc", false, 0},
        {"00x1", false, 0},
        {"0a", false, 0},
        {"1 ", false, 0},
        {"a", false, 0},
        {"", false, 0},
        {"\xD9\xA1", false, 0},    // ARABIC-INDIC DIGIT ONE is no digit here
        {"18446744073709551617", true, 1},   // 2^64 + 1 wraps
        {"9223372036854775808", true, INT64_MIN},
    };
    for (const Case& c : cases) {
        int64_t v = 12345;
        EXPECT_EQ(parse_int(c.in, &v), c.ok) << c.in;
        if (c.ok) {
            EXPECT_EQ(v, c.want) << c.in;
        }
    }
}

TEST(ConfText, Lines) {
    struct Case {
        std::string in;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"a\nb\n", {"a", "b"}},
        {"a\r\nb", {"a", "b"}},
        {"a\n\nb\r", {"a", "", "b"}},
        {"\n", {""}},
        {"", {}},
        {"a\r\r\n", {"a\r"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string_view> got = lines(c.in);
        std::vector<std::string> g(got.begin(), got.end());
        EXPECT_EQ(g, c.want) << c.in;
    }
}
