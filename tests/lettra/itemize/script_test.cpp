// Script against the generator's map of every code point.
#include <gtest/gtest.h>

#include <cstring>

#include "lettra/itemize/emoji.h"
#include "lettra/itemize/script.h"
#include "tests/lettra/ucd_dump.h"

using namespace itemize;
using parse::make_tag;

TEST(Script_Of, EveryCodePointAsTheGeneratorsMap) {
    std::vector<uint8_t> map = read_ucd_dump("script.bin");
    // Four bytes per code point, so the entry for U+0041 starts at byte 260. The loop indexes
    // without a bounds check, so a dump of another size must stop the test here.
    ASSERT_EQ(map.size(), size_t(UCD_CODE_POINTS) * 4);
    int diff = 0;
    for (int32_t cp = 0; cp < UCD_CODE_POINTS; cp++) {
        uint32_t want;
        memcpy(&want, &map[size_t(cp) * 4], 4);  // little-endian, as this machine
        // The && counts every mismatch but prints only the first five, so a badly wrong table does
        // not flood the log.
        if (script_of(cp) != want && ++diff <= 5) ADD_FAILURE() << std::hex << cp;
    }
    EXPECT_EQ(diff, 0);
}

TEST(Script_Of, RecognisedScriptsAndTheRest) {
    EXPECT_EQ(script_of('a'), make_tag("Latn"));
    EXPECT_EQ(script_of('1'), make_tag("Comn"));
    EXPECT_EQ(script_of(0x0300), make_tag("Zinh"));
    EXPECT_EQ(script_of(0x0627), make_tag("Arab"));
    EXPECT_EQ(script_of(0x4E00), make_tag("Hani"));
    EXPECT_EQ(script_of(0x0E81), make_tag("Laoo"));
    EXPECT_EQ(script_of(0x1200), make_tag("Zzzz"));  // Ethiopic is not one of the 24
    EXPECT_EQ(script_of(0x0378), make_tag("Zzzz"));  // unassigned
    for (int32_t cp : OUTSIDE_CODE_SPACE) EXPECT_EQ(script_of(cp), make_tag("Zzzz")) << cp;
}

TEST(Emoji_Bits, EveryCodePointAsTheGeneratorsMap) {
    std::vector<uint8_t> map = read_ucd_dump("emoji_bits.bin");
    ASSERT_EQ(map.size(), size_t(UCD_CODE_POINTS));
    std::string first;
    EXPECT_EQ(count_differences(map, [](int32_t cp) { return emoji_bits(uint32_t(cp)); }, &first), 0) << first;
    // One past U+10FFFF, the last code point; this and the largest uint32_t lie beyond the map.
    EXPECT_EQ(emoji_bits(0x110000), 0);
    EXPECT_EQ(emoji_bits(0xFFFFFFFF), 0);
    EXPECT_EQ(emoji_bits(VS16), CONTINUATION | IGNORABLE);
    EXPECT_EQ(emoji_bits(KEYCAP), CONTINUATION);
    // Equality pins the absent bits too: a digit is EMOJI without EMOJI_PRESENTATION, while the
    // skin tone modifier below has both.
    EXPECT_EQ(emoji_bits('1'), EMOJI);
    EXPECT_EQ(emoji_bits(0x1F3FB), EMOJI | EMOJI_PRESENTATION | EMOJI_MODIFIER | CONTINUATION);
}
