// Simple case mapping: known cases, texts with bad bytes, and every mapping
// of UnicodeData.txt when the system has the file.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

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

// The generated table against the file it was generated from.
TEST(Casemap, AgreesWithUnicodeData) {
    std::ifstream f("/usr/share/unicode/UnicodeData.txt");
    if (!f) GTEST_SKIP() << "no UnicodeData.txt";
    std::string line;
    int checked = 0;
    while (std::getline(f, line)) {
        std::vector<std::string> fld;
        std::stringstream ss(line);
        for (std::string x; std::getline(ss, x, ';');) fld.push_back(x);
        while (fld.size() < 15) fld.push_back("");
        uint32_t cp = (uint32_t)std::stoul(fld[0], nullptr, 16);
        uint32_t up = fld[12].empty() ? cp : (uint32_t)std::stoul(fld[12], nullptr, 16);
        uint32_t lo = fld[13].empty() ? cp : (uint32_t)std::stoul(fld[13], nullptr, 16);
        ASSERT_EQ(simple_upper(cp), up) << line;
        ASSERT_EQ(simple_lower(cp), lo) << line;
        checked++;
    }
    EXPECT_GT(checked, 30000);
}
