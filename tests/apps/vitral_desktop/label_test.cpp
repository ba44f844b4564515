// Tile texts: elision at 15 characters with "…" without splitting a
// character, bad bytes kept for the text drawing to replace, and the
// placeholder letter.
#include <gtest/gtest.h>

#include "apps/vitral_desktop/label.h"
#include "base/arena.h"

using namespace desktop;

TEST(Label, ElidesAtFifteenCharacters) {
    struct Case {
        std::string in, want;
    };
    const Case cases[] = {
        {"", ""},
        {"short.txt", "short.txt"},
        {"fourteen chars", "fourteen chars"},                 // 14: whole
        {"fifteen chars!!", "fifteen chars!\xE2\x80\xA6"},     // 15: 14 and "…"
        {"a much longer file name.pdf", "a much longer \xE2\x80\xA6"},
        // Multi-byte characters count once and are never split.
        {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
         "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"},
        {"0123456789abc\xF0\x9F\x98\x80\xF0\x9F\x98\x80", "0123456789abc\xF0\x9F\x98\x80\xE2\x80\xA6"},
        {"\xE6\xA1\x8C\xE6\xA1\x8C\xE6\xA1\x8C\xE6\xA1\x8C\xE6\xA1\x8C\xE6\xA1\x8C\xE6\xA1\x8C"
         "\xE6\xA1\x8C\xE6\xA1\x8C\xE6\xA1\x8C\xE6\xA1\x8C\xE6\xA1\x8C\xE6\xA1\x8C\xE6\xA1\x8C\xE6\xA1\x8C",
         "\xE6\xA1\x8C\xE6\xA1\x8C\xE6\xA1\x8C\xE6\xA1\x8C\xE6\xA1\x8C\xE6\xA1\x8C\xE6\xA1\x8C"
         "\xE6\xA1\x8C\xE6\xA1\x8C\xE6\xA1\x8C\xE6\xA1\x8C\xE6\xA1\x8C\xE6\xA1\x8C\xE6\xA1\x8C\xE2\x80\xA6"},
        // Each undecodable byte is one character and stays as it is.
        {"bad\xFF\xFE" "name", "bad\xFF\xFE" "name"},
        {"\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xE2\x80\xA6"},
        // A truncated sequence at the cut: its bytes count one by one.
        {"0123456789abc\xE2\x80xyz", "0123456789abc\xE2\xE2\x80\xA6"},
    };
    for (const Case& c : cases) EXPECT_EQ(tile_label(c.in), c.want) << c.in;
    base::arena_reset(base::g_scratch);
}

TEST(Label, PlaceholderLetter) {
    struct Case {
        std::string in, want;
    };
    const Case cases[] = {
        {"", ""},
        {"notes.txt", "N"},
        {"\xC3\xA9mile", "\xC3\x89"},       // émile: É
        {"\xC3\x9F" "a", "\xC3\x9F"},       // ß has no simple upper case
        {"1st", "1"},
        {"\xFFname", "\xEF\xBF\xBD"},       // a bad first byte: U+FFFD
        {"\xCF\x83x", "\xCE\xA3"},          // σ: Σ
    };
    for (const Case& c : cases) EXPECT_EQ(placeholder_letter(c.in), c.want) << c.in;
    base::arena_reset(base::g_scratch);
}
