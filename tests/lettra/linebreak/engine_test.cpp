// The line breaker: the cases it must get right, the deviations from UAX #14
// it keeps on purpose, and LineBreakTest.txt with the failing lines pinned.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "lettra/linebreak/engine.h"
#include "tests/lettra/ucd_dump.h"
#include "tests/lettra/ucd_lines.h"

using namespace linebreak;

namespace {

// The allowed marks a line of LineBreakTest.txt expects: never one before
// the first code point (the start of text), whatever the line writes there.
std::vector<uint8_t> allowed_of(const Break_Case& c) {
    // Work on a copy, since c is const and the parsed marks must stay as the line wrote them.
    std::vector<uint8_t> m = c.marks;
    // An empty case has no entry 0 to clear. Clearing it elsewhere makes a line that opens with ÷
    // compare equal to next_break, which reports no opportunity at index 0.
    if (!m.empty()) m[0] = 0;
    return m;
}

// Two parallel arrays with one entry per code point: entry i speaks of the position before code
// point i, so the end of the text has no entry.
struct Marks {
    std::vector<uint8_t> allowed, mandatory;
};

Marks breaks_of(const std::vector<uint32_t>& cps) {
    Marks m{std::vector<uint8_t>(cps.size()), std::vector<uint8_t>(cps.size())};
    // The call refuses arrays of unequal length, so both vectors are sized from cps. A refusal is
    // recorded without stopping, and the caller still gets m back.
    EXPECT_TRUE(next_break(base::Span<const uint32_t>(cps.data(), cps.size()),
                           base::Span<uint8_t>(m.allowed.data(), m.allowed.size()),
                           base::Span<uint8_t>(m.mandatory.data(), m.mandatory.size())));
    return m;
}

}  // namespace

TEST(Next_Break, Cases) {
    struct Row {
        const char* what;
        const char* line;
    };
    // Each × or ÷ stands before the code point that follows it, and the last one stands at the end
    // of the text. "× 0061 × 0020 ÷ 0062 ÷" therefore expects {0, 0, 1}: a break only before the
    // b.
    const Row rows[] = {
        {"a space b", "× 0061 × 0020 ÷ 0062 ÷"},
        {"line feed in the middle", "× 0061 × 000A ÷ 0062 ÷"},
        {"CR LF is one break after the LF", "× 0061 × 000D × 000A ÷ 0062 ÷"},
        {"a mark after a space starts a segment as AL", "× 0061 × 0020 ÷ 0301 × 0062 ÷"},
        {"parenthesised letter", "× 0028 × 0061 × 0029 ÷"},
        {"number with comma and full stop", "× 0031 × 002C × 0032 × 0033 × 002E × 0034 ÷"},
        {"four regional indicators", "× 1F1E6 × 1F1E8 ÷ 1F1E9 × 1F1EA ÷"},
        {"emoji base and modifier", "× 1F466 × 1F3FB ÷"},
        {"reserved pictographic and modifier", "× 1F80C × 1F3FB ÷"},
        {"reserved pictographic U+1F02C and modifier", "× 1F02C × 1F3FF ÷"},
        {"ideographs", "× 4E00 ÷ 4E8C ÷ 4E09 ÷"},
        {"Thai letters are AL, Thai marks CM", "× 0E01 × 0E31 × 0E02 ÷"},
        {"ZWJ keeps the next character", "× 0061 × 200D × 4E00 ÷"},
        {"zero width space", "× 0061 × 200B ÷ 0062 ÷"},
        {"hyphen after a word", "× 0061 × 002D ÷ 0062 ÷"},
        {"word-initial hyphen keeps its letter", "× 0020 ÷ 002D × 0061 ÷"},
        {"opening initial quote keeps its spaces (LB15a)", "× 00AB × 0020 × 0061 ÷"},
        {"wide opening bracket after a letter (LB30)", "× 0061 ÷ 3008 × 0062 ÷"},
        {"narrow opening bracket after a letter (LB30)", "× 0061 × 0028 × 0062 ÷"},
        {"prefix, opening bracket, digit (LB25)", "× 0024 × 0028 × 0031 ÷"},
        {"space, full stop, digit (LB15c)", "× 0061 × 0020 ÷ 002E × 0031 ÷"},
        {"digit, bracket, slash, digit: the bracket ends the number (LB25)", "× 0031 × 0029 × 002F ÷ 0035 ÷"},
        {"letter, bracket, slash, digit", "× 0061 × 0029 × 002F ÷ 0035 ÷"},
        {"a number through slash and comma (LB25)", "× 0031 × 002F × 0032 × 002C × 0035 ÷"},
        {"a number, its bracket and a postfix (LB25)", "× 0031 × 0029 × 0025 ÷"},
    };
    Break_Case c;
    for (const Row& r : rows) {
        // A row that does not parse ends the test, so the comparison below never runs on a
        // half-filled case.
        ASSERT_TRUE(parse_break_case(r.line, &c)) << r.what;
        EXPECT_EQ(breaks_of(c.cps).allowed, allowed_of(c)) << r.what << ": " << r.line;
    }
}

TEST(Next_Break, MandatoryBreaksAreAlsoAllowed) {
    Marks m = breaks_of({'a', '\n', 'b', '\r', '\n', 'c', 0x2028, 'd', 0x85, 'e'});
    // The 1 stands at the character after the break: index 2 is the b after LF. Index 4 stays 0
    // because CR LF is not split, and index 5, the c, takes the break for the pair.
    EXPECT_EQ(m.mandatory, (std::vector<uint8_t>{0, 0, 1, 0, 0, 1, 0, 1, 0, 1}));
    EXPECT_EQ(m.allowed, m.mandatory);
    // A space gives an opportunity but forces nothing, so mandatory stays zero.
    m = breaks_of({'a', ' ', 'b'});
    EXPECT_EQ(m.mandatory, (std::vector<uint8_t>{0, 0, 0}));
}

TEST(Next_Break, EmptyAndMismatchedArrays) {
    // Three empty spans agree in length, so empty text succeeds.
    EXPECT_TRUE(next_break({}, {}, {}));
    uint32_t cps[2] = {'a', 'b'};
    // One entry for two code points is the mismatch; m has the right length, so a alone causes the
    // refusal.
    uint8_t a[1], m[2];
    EXPECT_FALSE(next_break(base::Span<const uint32_t>(cps), base::Span<uint8_t>(a),
                            base::Span<uint8_t>(m)));
    // Code points outside the code space read XX and so break as AL.
    uint32_t odd[3] = {0x110000, 0xFFFFFFFF, 'a'};
    uint8_t aa[3], mm[3];
    EXPECT_TRUE(next_break(base::Span<const uint32_t>(odd), base::Span<uint8_t>(aa),
                           base::Span<uint8_t>(mm)));
    // The entries are unsigned, so the sum is zero only if both are: no break before either later
    // code point.
    EXPECT_EQ(aa[1] + aa[2], 0);
}

// Every line of LineBreakTest.txt (Unicode 16.0, run over the 17.0 tables).
// The lines that fail are exactly those of linebreak_deviations.txt, each
// with the deviation from UAX #14 that explains it.
TEST(Next_Break, LineBreakTest) {
    std::set<std::string> failing;
    const int total = break_test_failures(
        "LineBreakTest.txt", [](const Break_Case& c) { return breaks_of(c.cps).allowed == allowed_of(c); },
        &failing);
    ASSERT_GE(total, 0) << ucd_build_file("LineBreakTest.txt");
    std::map<std::string, std::string> known;  // line -> reason
    ASSERT_TRUE(read_deviations(std::string(KELTA_SOURCE_DIR) + "/tests/lettra/linebreak/linebreak_deviations.txt",
                                &known));
    EXPECT_EQ(total, 16672);
    // At most 16 distinct lines may fail (16672 - 16656), so a longer deviations file cannot
    // excuse a 17th.
    EXPECT_GE(total - int(failing.size()), 16656);
    for (const std::string& l : failing)
        EXPECT_TRUE(known.count(l)) << "fails, not a known deviation: " << l;
    // Together with the loop above, this makes the two sets equal: an entry that no longer fails
    // must leave the deviations file.
    for (const auto& [l, why] : known)
        EXPECT_TRUE(failing.count(l)) << "a known deviation now passes: " << l << " (" << why << ")";
    printf("LineBreakTest: %d of %d lines pass\n", total - int(failing.size()), total);
}
