#include <gtest/gtest.h>

#include <string>

#include "base/uri.h"

// The decoder writes into a buffer exactly as long as its input: every
// case below fills it up to the decoded length and never past it.
TEST(PercentDecode, EscapesBecomeBytesEverythingElseStays) {
    struct Case {
        std::string in, want;
    };
    const Case cases[] = {
        {"/home/u/My%20File.txt", "/home/u/My File.txt"},
        {"/tmp/100%25", "/tmp/100%"},
        {"%41%62%7e%7E", "Ab~~"},
        {"/tmp/a%2", "/tmp/a%2"},      // one digit at the end
        {"/tmp/%zz", "/tmp/%zz"},      // not hexadecimal
        {"%%41", "%A"},                // the first "%" has no digits after it
        {"a+b", "a+b"},                // "+" is not special
        {"%00x", std::string("\0x", 2)},
        {"", ""},
    };
    for (const Case& c : cases) {
        std::string out(c.in.size(), '#');
        size_t n = base::percent_decode(c.in, base::Span<char>(out.data(), out.size()));
        EXPECT_EQ(out.substr(0, n), c.want) << c.in;
    }
}
