// Whole words of Debian's word lists, shaped here and by HarfBuzz with the
// same Noto font: glyph ids and their order must agree. Arabic must agree
// almost everywhere; the Indic rates are baselines of a model that applies
// every feature to the whole run, and a fall below them fails.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/arena.h"
#include "lettra/shape/shape.h"
#include "tests/lettra/shape/driver.h"
#include "tests/lettra/shape/word_lists.h"

// Exact-match rates measured when the Indic step landed.
constexpr double DEVANAGARI_BASELINE = 0.974;
constexpr double BENGALI_BASELINE = 0.498;

namespace shape {
namespace {

struct Outcome {
    size_t words = 0, same = 0;
    std::map<std::string, size_t> kinds;           // kind of difference -> count
    std::vector<std::string> samples;              // a few per kind
};

// Same count, same glyphs in another order; same count, other glyphs; or
// another count.
std::string kind_of(std::vector<uint16_t> a, std::vector<uint16_t> b) {
    if (a.size() != b.size()) return a.size() > b.size() ? "more glyphs" : "fewer glyphs";
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    return a == b ? "order" : "glyph ids";
}

Outcome compare(const char* font_file, const char* dic, parse::Tag script, hb_script_t hb_script,
                hb_direction_t dir, bool skip_marks) {
    Outcome o;
    test::Both_Font f(std::string("/usr/share/fonts/truetype/noto/") + font_file);
    EXPECT_TRUE(f.ok) << font_file;
    if (!f.ok) return o;
    std::vector<std::string> words = test::read_words(dic, skip_marks);
    EXPECT_GT(words.size(), 1000u) << dic;
    base::Arena arena{};
    base::Allocator scratch = base::arena_allocator(&arena);
    hb_buffer_t* buf = hb_buffer_create();
    // KELTA_WORDS_DUMP=dir writes every difference to dir/<list>.txt.
    FILE* dump = nullptr;
    if (const char* d = getenv("KELTA_WORDS_DUMP")) dump = fopen((std::string(d) + "/" + dic + ".txt").c_str(), "w");
    std::vector<uint16_t> ours;
    for (const std::string& w : words) {
        base::Buf<Shaped_Glyph> run =
            shape_run(&f.font, w, script, float(f.font.units_per_em), dir == HB_DIRECTION_RTL, scratch);
        ours.clear();
        for (const Shaped_Glyph& g : run.span()) ours.push_back(g.glyph_id);
        base::arena_reset(arena);
        base::arena_reset(base::g_scratch);
        std::vector<uint16_t> theirs = test::hb_glyphs(f.hb, buf, w, hb_script, dir);
        o.words++;
        if (ours == theirs) {
            o.same++;
            continue;
        }
        std::string k = kind_of(ours, theirs);
        if (dump) fprintf(dump, "%s\t%s\t%s\t%s\n", k.c_str(), w.c_str(), f.names(ours).c_str(),
                          f.names(theirs).c_str());
        if (o.kinds[k]++ < 4)
            o.samples.push_back(k + ": " + w + "  ours [" + f.names(ours) + "]  hb [" + f.names(theirs) + "]");
    }
    hb_buffer_destroy(buf);
    if (dump) fclose(dump);
    base::arena_free_all(arena);
    double rate = o.words ? 100.0 * double(o.same) / double(o.words) : 0;
    printf("%s with %s: %zu of %zu words the same (%.2f%%)\n", dic, font_file, o.same, o.words, rate);
    for (auto& [k, n] : o.kinds) printf("  %s: %zu\n", k.c_str(), n);
    for (const std::string& s : o.samples) printf("    %s\n", s.c_str());
    return o;
}

double rate(const Outcome& o) { return o.words ? double(o.same) / double(o.words) : 0; }

TEST(Words, Arabic) {
    Outcome o = compare("NotoSansArabic-Regular.ttf", "ar", parse::make_tag("arab"), HB_SCRIPT_ARABIC,
                        HB_DIRECTION_RTL, true);
    EXPECT_GE(rate(o), 0.99);
}

TEST(Words, Devanagari) {
    Outcome o = compare("NotoSansDevanagari-Regular.ttf", "hi_IN", parse::make_tag("deva"),
                        HB_SCRIPT_DEVANAGARI, HB_DIRECTION_LTR, false);
    EXPECT_GE(rate(o), DEVANAGARI_BASELINE);
}

TEST(Words, Bengali) {
    Outcome o = compare("NotoSansBengali-Regular.ttf", "bn_BD", parse::make_tag("beng"), HB_SCRIPT_BENGALI,
                        HB_DIRECTION_LTR, false);
    EXPECT_GE(rate(o), BENGALI_BASELINE);
}

}  // namespace
}  // namespace shape
