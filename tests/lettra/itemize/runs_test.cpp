// Script and font runs over real font stacks: Common and Inherited
// characters continue a run, each character takes the first font that maps
// it, a change of font or script cuts, and the shaping tags.
#include "lettra/itemize/runs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lettra/lettra.h"
#include "tests/lettra/bench/fonts.h"
#include "tests/lettra/layout_fonts.h"

namespace itemize {
namespace {

using lettra::test::Loaded;
using parse::make_tag;

std::string tag_name(Tag t) {
    return {char(t >> 24), char(t >> 16), char(t >> 8), char(t)};
}

TEST(Runs, FontAndScriptCuts) {
    Loaded inter("/usr/share/fonts/opentype/inter/Inter-Regular.otf");
    Loaded hebrew("/usr/share/fonts/truetype/noto/NotoSansHebrew-Regular.ttf");
    Loaded emoji(bench::twemoji_path());
    ASSERT_TRUE(inter.ok && hebrew.ok && emoji.ok);
    const lettra::Font* latin_stack[] = {&inter.font, &emoji.font};
    const lettra::Font* hebrew_stack[] = {&hebrew.font};
    const lettra::Font* mixed_stack[] = {&inter.font, &hebrew.font, &emoji.font};
    using Stack = base::Span<const lettra::Font* const>;
    // Font letters: I Inter, H Noto Sans Hebrew, E emoji.
    auto letter = [&](const lettra::Font* f) { return f == &inter.font ? 'I' : f == &hebrew.font ? 'H' : 'E'; };

    struct Case {
        const char* what;
        Stack stack;
        std::string text;
        const char* runs;  // "font script start-end" per run
    };
    const Case cases[] = {
        {"empty", latin_stack, "", ""},
        {"digits then letters", latin_stack, "2024report", "I Comn 0-4, I Latn 4-10"},
        {"letters, space, digits", latin_stack, "report 2024", "I Latn 0-11"},
        {"Hebrew, space, digits", hebrew_stack, "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d 12", "H Hebr 0-11"},
        // Inter has the space: the font changes, so the run is cut.
        {"Hebrew then Inter's space", mixed_stack, "\xd7\xa9\xd7\x9c 12", "H Hebr 0-4, I Hebr 4-7"},
        {"an emoji inside a word", latin_stack, "ab\xf0\x9f\x98\x80" "cd", "I Latn 0-2, E Latn 2-6, I Latn 6-8"},
        // Inter maps U+2764 itself, but the selector asks for colour: the
        // sequence goes whole to the emoji font.
        {"heart and selector", latin_stack, "\xe2\x9d\xa4\xef\xb8\x8f", "E Comn 0-6"},
        {"Ethiopic", latin_stack, "ab \xe1\x88\xb0\xe1\x88\x8b", "I Latn 0-3, I Zzzz 3-9"},
        // A combining mark continues the letter's run; at the start it is Common.
        {"inherited", latin_stack, "e\xcc\x81" "a", "I Latn 0-4"},
        {"leading mark", latin_stack, "\xcc\x81" "a", "I Comn 0-2, I Latn 2-3"},
        {"Latin then Greek", latin_stack, "a\xce\xb1", "I Latn 0-1, I Grek 1-3"},
        {"Lao", latin_stack, "\xe0\xba\xa5\xe0\xba\xb2", "I Laoo 0-6"},
        {"Hiragana after digits", latin_stack, "1\xe3\x81\xb2", "I Comn 0-1, I Hira 1-4"},
        // No font maps it: the first font.
        {"unmapped", mixed_stack, "\xea\x99\x80", "I Cyrl 0-3"},
        {"malformed byte", latin_stack, "\xff" "a", "I Comn 0-1, I Latn 1-2"},
    };
    for (const Case& c : cases) {
        base::Buf<Text_Run> runs = itemize_runs(c.text, c.stack, base::heap_allocator());
        std::string got;
        for (const Text_Run& r : runs.span()) {
            if (!got.empty()) got += ", ";
            got += std::string(1, letter(r.font)) + " " + tag_name(r.script) + " " + std::to_string(r.start) +
                   "-" + std::to_string(r.end);
        }
        EXPECT_EQ(got, c.runs) << c.what;
        base::buf_free(runs, base::heap_allocator());
    }
    EXPECT_TRUE(itemize_runs("abc", Stack{}, base::heap_allocator()).len == 0);
}

TEST(Runs, ShapingTags) {
    const struct {
        const char* script;
        const char* tag;
    } cases[] = {{"Comn", "latn"}, {"Zinh", "latn"}, {"Zzzz", "latn"}, {"Latn", "latn"}, {"Arab", "arab"},
                 {"Deva", "deva"}, {"Hani", "hani"}, {"Hira", "hira"}, {"Kana", "kana"}, {"Laoo", "laoo"},
                 {"Hebr", "hebr"}, {"Mymr", "mymr"}};
    for (const auto& c : cases) {
        const Tag script = make_tag(*reinterpret_cast<const char(*)[5]>(c.script));
        EXPECT_EQ(tag_name(shaping_tag(script)), c.tag) << c.script;
    }
}

}  // namespace
}  // namespace itemize
