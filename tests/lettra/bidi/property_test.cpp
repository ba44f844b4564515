// Bidi_Class and the mirroring glyphs against the generator's maps of every
// code point, and the bracket pairs.
#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "lettra/bidi/property.h"
#include "tests/lettra/ucd_dump.h"

using namespace bidi;

TEST(Bidi_Class, EveryCodePointAsTheGeneratorsMap) {
    std::vector<uint8_t> map = read_ucd_dump("bidi_class.bin");
    ASSERT_EQ(map.size(), size_t(UCD_CODE_POINTS));
    std::string first;
    EXPECT_EQ(count_differences(map, bidi_class, &first), 0) << first;
}

// The shortcut for R and AL agrees with the map at every code point.
TEST(Bidi_Class, StrongRightToLeftAsTheGeneratorsMap) {
    std::vector<uint8_t> map = read_ucd_dump("bidi_class.bin");
    ASSERT_EQ(map.size(), size_t(UCD_CODE_POINTS));
    auto strong_rtl = [](int32_t cp) { return is_strong_rtl(cp) ? 1 : 0; };
    std::vector<uint8_t> want(map.size());
    for (size_t cp = 0; cp < map.size(); cp++)
        want[cp] = map[cp] == uint8_t(Bidi_Class::R) || map[cp] == uint8_t(Bidi_Class::AL);
    std::string first;
    EXPECT_EQ(count_differences(want, strong_rtl, &first), 0) << first;
    for (int32_t cp : OUTSIDE_CODE_SPACE) EXPECT_FALSE(is_strong_rtl(cp)) << cp;
}

TEST(Bidi_Class, ListedAndUnlisted) {
    struct Case {
        int32_t cp;
        Bidi_Class want;
    };
    const Case cases[] = {
        {'A', Bidi_Class::L},       {0x05D0, Bidi_Class::R},   {0x0627, Bidi_Class::AL},
        {'1', Bidi_Class::EN},      {0x0661, Bidi_Class::AN},  {0x0300, Bidi_Class::NSM},
        {0x2067, Bidi_Class::RLI},  {0x2069, Bidi_Class::PDI}, {0x202E, Bidi_Class::RLO},
        {0xE000, Bidi_Class::L},    // private use is listed
        {0xFDD0, Bidi_Class::BN},   // an unassigned noncharacter is listed
        {0xE0080, Bidi_Class::BN},  // an unassigned default ignorable is listed
        {0x05C8, Bidi_Class::ON},   // unassigned in the Hebrew block: the file's R default is not used
        {0x07BF, Bidi_Class::ON},   // unassigned in Thaana: not AL
        {0xD800, Bidi_Class::ON},   // surrogates are not listed
    };
    for (const Case& c : cases) EXPECT_EQ(bidi_class(c.cp), c.want) << std::hex << c.cp;
    for (int32_t cp : OUTSIDE_CODE_SPACE) EXPECT_EQ(bidi_class(cp), Bidi_Class::ON) << cp;
}

TEST(Bracket_Info, SixtyFourPairsIncludingTheCrossedOnes) {
    int opening = 0, closing = 0;
    for (int32_t cp = 0; cp < UCD_CODE_POINTS; cp++) {
        Bracket b = bracket_info(cp);
        if (b.kind == Bracket_Kind::None) continue;
        (b.kind == Bracket_Kind::Opening ? opening : closing)++;
        Bracket back = bracket_info(int32_t(b.pair));
        EXPECT_EQ(back.pair, uint32_t(cp)) << std::hex << cp;
        EXPECT_NE(back.kind, b.kind) << std::hex << cp;
    }
    EXPECT_EQ(opening, 64);
    EXPECT_EQ(closing, 64);
    EXPECT_EQ(bracket_info(0x28).pair, 0x29u);
    EXPECT_EQ(bracket_info(0xFF62).pair, 0xFF63u);
    EXPECT_EQ(bracket_info(0x298D).pair, 0x2990u);
    EXPECT_EQ(bracket_info(0x298F).pair, 0x298Eu);
    EXPECT_EQ(bracket_info(0x298F).kind, Bracket_Kind::Opening);
    EXPECT_EQ(bracket_info('a').kind, Bracket_Kind::None);
    EXPECT_EQ(bracket_info(-1).kind, Bracket_Kind::None);
}

// Every code point against the generator's list of mirroring pairs.
TEST(Mirroring_Glyph, EveryCodePointAsTheGeneratorsList) {
    std::ifstream f(ucd_build_file("mirroring.txt"));
    ASSERT_TRUE(f) << ucd_build_file("mirroring.txt");
    std::vector<uint32_t> want(UCD_CODE_POINTS, 0);
    size_t pairs = 0;
    for (uint32_t cp, m; f >> cp >> m; pairs++) want.at(cp) = m;
    EXPECT_EQ(pairs, 428u);
    int diff = 0;
    for (int32_t cp = 0; cp < UCD_CODE_POINTS; cp++)
        if (mirroring_glyph(cp) != want[size_t(cp)] && ++diff <= 5) ADD_FAILURE() << std::hex << cp;
    EXPECT_EQ(diff, 0);
    for (int32_t cp : OUTSIDE_CODE_SPACE) EXPECT_EQ(mirroring_glyph(cp), 0u) << cp;
    // Quotes and relations, not only brackets; a mirrored character without
    // a mirroring glyph (N-ARY SUMMATION) has none.
    EXPECT_EQ(mirroring_glyph(0x00AB), 0x00BBu);
    EXPECT_EQ(mirroring_glyph(0x2039), 0x203Au);
    EXPECT_EQ(mirroring_glyph(0x2264), 0x2265u);
    EXPECT_EQ(mirroring_glyph(0x2208), 0x220Bu);
    EXPECT_EQ(mirroring_glyph(0x2211), 0u);
}
