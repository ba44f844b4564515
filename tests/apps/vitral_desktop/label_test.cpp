// Tile texts: elision at 15 characters with "…" without splitting a
// character or a grapheme cluster, bad bytes kept for the text drawing to
// replace, and the placeholder letter.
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
        // A 14th character inside a grapheme cluster: the cut moves back to
        // the cluster's start (an accent written as a mark, a flag, a ZWJ
        // sequence, a skin tone); one that ends its cluster stays.
        {"Photos_de_Jose\xCC\x81.txt", "Photos_de_Jos\xE2\x80\xA6"},
        {"Photos_de_Jos\xC3\xA9.txt", "Photos_de_Jos\xC3\xA9\xE2\x80\xA6"},
        {"Trip to Paris\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7 2024.txt", "Trip to Paris\xE2\x80\xA6"},
        {"Trip to Pari\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7 2024.txt",
         "Trip to Pari\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7\xE2\x80\xA6"},
        {"Family photo \xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7.jpg",
         "Family photo \xE2\x80\xA6"},
        {"Waving hands \xF0\x9F\x91\x8B\xF0\x9F\x8F\xBD.png", "Waving hands \xE2\x80\xA6"},
        {"Waving hand \xF0\x9F\x91\x8B\xF0\x9F\x8F\xBD.png", "Waving hand \xF0\x9F\x91\x8B\xF0\x9F\x8F\xBD\xE2\x80\xA6"},
    };
    for (const Case& c : cases) EXPECT_EQ(tile_label(c.in), c.want) << c.in;
    // One cluster longer than the cut (a letter under 254 marks, as
    // hostile names come): the ellipsis alone.
    std::string marks = "e";
    for (int i = 0; i < 254; i++) marks += "\xCC\x81";
    EXPECT_EQ(tile_label(marks), "\xE2\x80\xA6");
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
