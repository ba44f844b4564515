// The Indic categories against the generator's maps of every code point.
#include <gtest/gtest.h>

#include "lettra/shape/indic_category.h"
#include "tests/lettra/ucd_dump.h"

using namespace shape;

// Each dump holds one byte per code point, so the sizes are asserted before anything is compared.
// On a mismatch, the text left in first becomes the failure message.
TEST(Indic_Category, EveryCodePointAsTheGeneratorsMaps) {
    std::vector<uint8_t> isc = read_ucd_dump("syllabic_category.bin");
    std::vector<uint8_t> ipc = read_ucd_dump("positional_category.bin");
    ASSERT_EQ(isc.size(), size_t(UCD_CODE_POINTS));
    ASSERT_EQ(ipc.size(), size_t(UCD_CODE_POINTS));
    std::string first;
    EXPECT_EQ(count_differences(isc, syllabic_category, &first), 0) << first;
    EXPECT_EQ(count_differences(ipc, positional_category, &first), 0) << first;
}

TEST(Indic_Category, KnownValuesAndDefaults) {
    EXPECT_EQ(syllabic_category(0x0915), Syllabic_Category::Consonant);
    EXPECT_EQ(syllabic_category(0x094D), Syllabic_Category::Virama);
    // This vowel sign is drawn left of its consonant though it follows it in the text; the next
    // one stays on the right.
    EXPECT_EQ(positional_category(0x093F), Positional_Category::Left);
    EXPECT_EQ(positional_category(0x0940), Positional_Category::Right);
    // Reordering_Killer (Batak) has no value of its own.
    EXPECT_EQ(syllabic_category(0x1BF2), Syllabic_Category::Other);
    EXPECT_EQ(syllabic_category('a'), Syllabic_Category::Other);
    EXPECT_EQ(positional_category('a'), Positional_Category::NA);
    // Values that are no code point must still give the defaults, the same answers as for a Latin
    // letter.
    for (int32_t cp : OUTSIDE_CODE_SPACE) {
        EXPECT_EQ(syllabic_category(cp), Syllabic_Category::Other) << cp;
        EXPECT_EQ(positional_category(cp), Positional_Category::NA) << cp;
    }
}
