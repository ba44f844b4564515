// Simple case mapping: known cases, texts with bad bytes, and every code
// point against the Unicode 17.0 data the table was generated from.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/casemap.h"

using namespace base;

TEST(Casemap, KnownSimpleMappings) {
    struct Case {
        uint32_t cp, lower, upper;
    };
    const Case cases[] = {
        {'A', 'a', 'A'},
        {'z', 'z', 'Z'},
        {'1', '1', '1'},
        {0xC9, 0xE9, 0xC9},       // É
        {0xE9, 0xE9, 0xC9},       // é
        {0xDF, 0xDF, 0xDF},       // ß: its upper case "SS" is a full mapping, not simple
        {0x130, 'i', 0x130},      // İ lower-cases to plain i in the simple mapping
        {0x212A, 'k', 0x212A},    // KELVIN SIGN
        {0x3A3, 0x3C3, 0x3A3},    // Σ
        {0x3C2, 0x3C2, 0x3A3},    // final sigma
        {0x1E9E, 0xDF, 0x1E9E},   // capital sharp s
        {0x10400, 0x10428, 0x10400},  // Deseret, beyond the BMP
        {0x01C5, 0x01C6, 0x01C4}, // title-case digraph Dž
        {0x4E00, 0x4E00, 0x4E00}, // no case
    };
    for (const Case& c : cases) {
        EXPECT_EQ(simple_lower(c.cp), c.lower) << std::hex << c.cp;
        EXPECT_EQ(simple_upper(c.cp), c.upper) << std::hex << c.cp;
    }
}

TEST(Casemap, TextsKeepLengthsPerCharacterAndReplaceBadBytes) {
    EXPECT_EQ(lower_text("Notes.TXT"), "notes.txt");
    EXPECT_EQ(lower_text("\xC3\x89MILE"), "\xC3\xA9mile");
    EXPECT_EQ(upper_text("\xC3\xA9mile"), "\xC3\x89MILE");
    EXPECT_EQ(lower_text("a\xFF" "B"), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(lower_text(""), "");
}

// The generated tables against the Unicode 17.0 mappings the generator read
// (scripts/gen_unicode.mjs --dump): every code point, mapped or not.
TEST(Casemap, AgreesWithTheUnicodeData) {
    const char* dir = std::getenv("KELTA_BUILD_DIR");
    std::string base = std::string(dir ? dir : ".") + "/ucd/";
    for (const char* name : {"lower.txt", "upper.txt"}) {
        std::ifstream f(base + name);
        ASSERT_TRUE(f) << base + name;
        std::vector<uint32_t> want(0x110000);
        for (uint32_t cp = 0; cp < want.size(); cp++) want[cp] = cp;
        uint32_t from, to;
        int pairs = 0;
        while (f >> from >> to) {
            ASSERT_LT(from, want.size());
            want[from] = to;
            pairs++;
        }
        EXPECT_GT(pairs, 1400) << name;
        bool lower = name[0] == 'l';
        int diff = 0;
        for (uint32_t cp = 0; cp < want.size(); cp++) {
            uint32_t got = lower ? simple_lower(cp) : simple_upper(cp);
            if (got != want[cp] && ++diff <= 5) ADD_FAILURE() << name << " " << std::hex << cp;
        }
        EXPECT_EQ(diff, 0) << name;
    }
}
