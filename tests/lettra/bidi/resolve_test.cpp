// The bidirectional algorithm: the cases it must get right, the Unicode
// conformance files BidiCharacterTest.txt (all lines) and BidiTest.txt (the
// failing cases pinned, each of a kind the design accepts).
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "lettra/bidi/property.h"
#include "lettra/bidi/resolve.h"
#include "tests/lettra/bidi/bidi_cases.h"
#include "tests/lettra/ucd_dump.h"

using namespace bidi;
using namespace bidi::test;

namespace {

std::vector<int> levels_of(const std::string& text, bool rtl) {
    Levels r = resolve_levels(text, rtl, base::heap_allocator());
    std::vector<int> out(r.levels.begin(), r.levels.end());
    levels_free(&r, base::heap_allocator());
    return out;
}

std::vector<int> levels_of_cps(const std::vector<uint32_t>& cps, bool rtl) {
    return levels_of(utf8(cps), rtl);
}

}  // namespace

TEST(Resolve_Levels, Cases) {
    const uint32_t RLE = 0x202B, PDF = 0x202C, RLI = 0x2067;
    EXPECT_EQ(levels_of("abc", true), (std::vector<int>{2, 2, 2}));
    // Hebrew letters, a space, digits in a left-to-right paragraph.
    EXPECT_EQ(levels_of_cps({0x05D0, 0x05D1, ' ', '1', '2'}, false),
              (std::vector<int>{1, 1, 1, 2, 2}));
    // An RLI without its PDI: the content is raised, the initiator keeps the outer level.
    EXPECT_EQ(levels_of_cps({'a', RLI, 0x05D0, 'b'}, false), (std::vector<int>{0, 0, 1, 2}));
    // Brackets around a Latin letter in a right-to-left paragraph, after a
    // Latin letter, become L: the closing one too, though eos is R.
    EXPECT_EQ(levels_of_cps({'a', '(', 'b', ')'}, true), (std::vector<int>{2, 2, 2, 2}));
    EXPECT_EQ(levels_of_cps({'a', '!', 'b', '!'}, true), (std::vector<int>{2, 2, 2, 1}));
    // Trailing spaces (and a tab) take the paragraph level.
    EXPECT_EQ(levels_of_cps({0x05D0, ' ', 'a', ' ', '\t', ' '}, false),
              (std::vector<int>{1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(levels_of_cps({0x05D0, ' ', 0x05D1, ' ', ' '}, false),
              (std::vector<int>{1, 1, 1, 0, 0}));
    EXPECT_EQ(levels_of_cps({'a', ' ', ' '}, true), (std::vector<int>{2, 1, 1}));
    // Arabic-Indic digits after Arabic letters.
    EXPECT_EQ(levels_of_cps({0x0627, '1', '2'}, false), (std::vector<int>{1, 2, 2}));

    // 126 RLE: the embeddings stop at 125, the rest only count as overflow,
    // and as many PDFs as there were overflows change nothing.
    // (From level 0 the 63 odd levels 1..125 are pushed; 63 RLEs overflow.)
    std::vector<uint32_t> deep(126, RLE);
    deep.push_back(0x05D0);
    for (int k = 0; k < 63; k++) deep.push_back(PDF);
    deep.push_back(0x05D1);
    deep.push_back(PDF);
    deep.push_back(0x05D2);
    std::vector<int> got = levels_of_cps(deep, false);
    ASSERT_EQ(got.size(), deep.size());
    EXPECT_EQ(got[62], 123);       // the last RLE that pushed sits at the level below
    EXPECT_EQ(got[63], 125);       // the first that overflowed
    EXPECT_EQ(got[126], 125);      // the deepest level
    EXPECT_EQ(got[126 + 64], 125); // the 63 PDFs undid only the overflow
    EXPECT_EQ(got[126 + 66], 123); // the next PDF pops
    // A left-to-right letter at level 125 would go to 126: it stays at 125.
    deep[126] = 'a';
    EXPECT_EQ(levels_of_cps(deep, false)[126], 125);
}

TEST(Resolve_Levels, EmptyAndMalformedText) {
    Levels r = resolve_levels("", true, base::heap_allocator());
    EXPECT_EQ(r.levels.size(), 0u);
    EXPECT_EQ(r.offsets.size(), 0u);
    // A malformed byte is one U+FFFD (ON): offsets step over it by one byte.
    r = resolve_levels("\xD7\x90\xFF" "a", false, base::heap_allocator());
    ASSERT_EQ(r.offsets.size(), 3u);
    EXPECT_EQ(r.offsets[0], 0);
    EXPECT_EQ(r.offsets[1], 2);
    EXPECT_EQ(r.offsets[2], 3);
    levels_free(&r, base::heap_allocator());
}

TEST(Auto_Direction, FirstStrongOutsideIsolates) {
    EXPECT_FALSE(auto_direction_rtl(""));
    EXPECT_FALSE(auto_direction_rtl("123 !"));
    EXPECT_FALSE(auto_direction_rtl("abc \xD7\x90"));
    EXPECT_TRUE(auto_direction_rtl("12 \xD7\x90 abc"));
    EXPECT_TRUE(auto_direction_rtl("\xD8\xA7"));  // AL
    // Hebrew inside an isolate is skipped; the Latin letter after it decides.
    EXPECT_FALSE(auto_direction_rtl(utf8({0x2067, 0x05D0, 0x2069, 'a', 0x05D0})));
    // An unclosed isolate hides everything after it.
    EXPECT_FALSE(auto_direction_rtl(utf8({0x2068, 0x05D0})));
    // A PDI without an initiator changes nothing.
    EXPECT_TRUE(auto_direction_rtl(utf8({0x2069, 0x05D0})));
}

// Every line of BidiCharacterTest.txt: code points; direction (0 LTR, 1 RTL,
// 2 automatic); resolved paragraph level; levels ("x" for removed
// characters); the visual order (read by the layout's tests).
TEST(Resolve_Levels, BidiCharacterTest) {
    std::ifstream f(ucd_build_file("BidiCharacterTest.txt"));
    ASSERT_TRUE(f) << ucd_build_file("BidiCharacterTest.txt");
    int total = 0, passed = 0;
    for (std::string line; std::getline(f, line);) {
        if (line.empty() || line[0] == '#') continue;
        const std::vector<std::string> fld = fields_of(line);
        ASSERT_EQ(fld.size(), 5u) << line;
        const std::vector<uint32_t> cps = hex_list(fld[0]);
        const std::string text = utf8(cps);
        const int dir = std::stoi(fld[1]);
        const bool rtl = dir == 2 ? auto_direction_rtl(text) : dir == 1;
        total++;
        bool ok = (rtl ? 1 : 0) == std::stoi(fld[2]);
        std::vector<int> got = levels_of(text, rtl);
        std::istringstream ls(fld[3]);
        size_t k = 0;
        for (std::string v; ls >> v; k++)
            if (k >= got.size() || (v != "x" && std::stoi(v) != got[k])) ok = false;
        ok = ok && k == got.size();
        if (ok) passed++;
        else if (total - passed <= 10) ADD_FAILURE() << line;
    }
    EXPECT_EQ(total, 91707);
    EXPECT_EQ(passed, total);
    printf("BidiCharacterTest: %d of %d\n", passed, total);
}

// Every case of BidiTest.txt, the bitset expanded into one case per
// paragraph direction. The cases that fail are exactly those of
// bidi_test_failures.txt (classes; paragraph bit: 1 auto, 2 LTR, 4 RTL;
// the kind of deviation), each of a kind failure_kind accepts.
TEST(Resolve_Levels, BidiTest) {
    std::ifstream f(ucd_build_file("BidiTest.txt"));
    ASSERT_TRUE(f) << ucd_build_file("BidiTest.txt");
    std::map<std::string, int> by_name;
    for (int c = 0; c < BIDI_CLASS_COUNT; c++) by_name[CLASS_NAMES[c]] = c;
    std::vector<std::string> failing;
    int total = 0;
    for (std::string line; std::getline(f, line);) {
        if (line.empty() || line[0] == '#') continue;
        size_t a = line.find(';'), b = line.find(';', a + 1);
        ASSERT_NE(b, std::string::npos) << line;
        const std::string input = line.substr(0, a);
        const int bitset = std::stoi(line.substr(a + 1, b - a - 1));
        std::vector<uint32_t> cps;
        std::vector<int> classes;
        std::istringstream is(input);
        for (std::string name; is >> name;) {
            ASSERT_TRUE(by_name.count(name)) << line;
            classes.push_back(by_name[name]);
            cps.push_back(CLASS_SAMPLE[by_name[name]]);
        }
        std::vector<std::string> want;
        std::istringstream ws(line.substr(b + 1));
        for (std::string v; ws >> v;) want.push_back(v);
        const std::string text = utf8(cps);
        for (int bit : {1, 2, 4}) {
            if (!(bitset & bit)) continue;
            const bool rtl = bit == 1 ? auto_direction_rtl(text) : bit == 4;
            std::vector<int> got = levels_of(text, rtl);
            bool ok = got.size() == want.size();
            for (size_t k = 0; ok && k < want.size(); k++)
                ok = want[k] == "x" || std::stoi(want[k]) == got[k];
            total++;
            if (!ok) failing.push_back(input + ";" + std::to_string(bit) + ";" + failure_kind(classes));
        }
    }
    std::ifstream known_file(std::string(KELTA_SOURCE_DIR) +
                             "/tests/lettra/bidi/bidi_test_failures.txt");
    ASSERT_TRUE(known_file);
    std::vector<std::string> known;
    for (std::string line; std::getline(known_file, line);)
        if (!line.empty() && line[0] != '#') known.push_back(line);
    EXPECT_EQ(total, 770241);
    EXPECT_EQ(total - int(failing.size()), 765476);
    EXPECT_EQ(failing, known);
    std::map<std::string, int> kinds;
    for (const std::string& l : failing) kinds[l.substr(l.rfind(';') + 1)]++;
    EXPECT_EQ(kinds.count(""), 0u) << "failing cases of no accepted kind";
    for (const auto& [kind, count] : kinds) printf("BidiTest failures, %s: %d\n", kind.c_str(), count);
    printf("BidiTest: %d of %d\n", total - int(failing.size()), total);
    if (const char* out = std::getenv("KELTA_BIDI_FAILURES_OUT")) {
        std::ofstream o(out);
        for (const std::string& l : failing) o << l << "\n";
    }
}
