// resolve_levels beside FriBidi (fribidi_get_par_embedding_levels_ex) on
// random strings of about 40 characters. FriBidi's data is Unicode 10.0, so
// the characters come from code points where both agree on the bidi class
// and on being a paired bracket. Class B is left out: this design keeps the
// whole text one paragraph, FriBidi is given one paragraph at a time.
// Removed characters (BN, embeddings, overrides, PDF) are not compared, as
// in BidiTest.
//
// Built twice: as a test (a short fixed-seed run) and, with
// KELTA_FRIBIDI_DIFF_MAIN, as the program scripts/bidi_fribidi_diff runs:
//   bidi_fribidi_diff [strings] [seed]
#include <fribidi.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "lettra/bidi/property.h"
#include "lettra/bidi/resolve.h"

#ifndef KELTA_FRIBIDI_DIFF_MAIN
#include <gtest/gtest.h>
#endif

using namespace bidi;

namespace {

const char* const NAMES[BIDI_CLASS_COUNT] = {
    "L", "R", "AL", "EN", "ES", "ET", "AN", "CS", "NSM", "BN", "B", "S", "WS", "ON",
    "LRE", "LRO", "RLE", "RLO", "PDF", "LRI", "RLI", "FSI", "PDI",
};

bool removed(Bidi_Class c) { return c == Bidi_Class::BN || (c >= Bidi_Class::LRE && c <= Bidi_Class::PDF); }
bool initiator(Bidi_Class c) {
    return c == Bidi_Class::LRI || c == Bidi_Class::RLI || c == Bidi_Class::FSI;
}

// Code points to draw from, per class, plus the paired brackets.
struct Pools {
    std::vector<uint32_t> by_class[BIDI_CLASS_COUNT];
    std::vector<uint32_t> brackets;
};

Pools make_pools() {
    Pools p;
    std::map<std::string, int> ours;
    for (int c = 0; c < BIDI_CLASS_COUNT; c++) ours[NAMES[c]] = c;
    for (uint32_t cp = 0; cp < 0x30000; cp++) {
        const Bidi_Class c = bidi_class(int32_t(cp));
        const char* theirs = fribidi_get_bidi_type_name(fribidi_get_bidi_type(cp));
        if (!theirs || ours[theirs] != int(c) || ours.count(theirs) == 0) continue;
        const bool our_bracket = bracket_info(int32_t(cp)).kind != Bracket_Kind::None;
        const bool their_bracket = fribidi_get_bracket(cp) != FRIBIDI_NO_BRACKET;
        if (our_bracket != their_bracket || c == Bidi_Class::B) continue;
        if (our_bracket) p.brackets.push_back(cp);
        else p.by_class[int(c)].push_back(cp);
    }
    return p;
}

// The matching PDI of the initiator at k (BD9), or cls.size() when none.
size_t matching_pdi(const std::vector<Bidi_Class>& cls, size_t k) {
    int depth = 1;
    for (size_t j = k + 1; j < cls.size(); j++) {
        if (initiator(cls[j])) depth++;
        else if (cls[j] == Bidi_Class::PDI && --depth == 0) return j;
    }
    return cls.size();
}

// A class that is neutral by the time N1 runs (ES, ET and CS become ON in
// W6; an NSM takes its neighbour's class).
bool ends_neutral(Bidi_Class c) {
    using C = Bidi_Class;
    return c == C::S || c == C::WS || c == C::ON || c == C::ES || c == C::ET || c == C::CS ||
           c == C::NSM || initiator(c) || c == C::PDI;
}

// Why a mismatch is one the design accepts, or "". "unmatched-isolate":
// every differing position lies in the neutral run that ends at an isolate
// initiator without a matching PDI (there the design takes eos from the
// next character, UAX #9 from the paragraph level). "removed-neighbour": a
// removed character stands next to a kept one, and sos or eos may read its
// level.
std::string mismatch_kind(const std::vector<Bidi_Class>& cls, const std::vector<size_t>& differ) {
    bool all_before_unmatched = !differ.empty();
    for (size_t k : differ) {
        bool explained = false;
        for (size_t j = k; j < cls.size();) {
            if (initiator(cls[j])) {
                size_t m = matching_pdi(cls, j);
                if (m == cls.size()) {
                    explained = true;
                    break;
                }
                if (j != k && !ends_neutral(cls[j])) break;
                j = m + 1;
                continue;
            }
            if (!removed(cls[j]) && !ends_neutral(cls[j])) break;
            j++;
        }
        all_before_unmatched = all_before_unmatched && explained;
    }
    if (all_before_unmatched) return "unmatched-isolate";
    for (size_t k = 0; k + 1 < cls.size(); k++)
        if (removed(cls[k]) != removed(cls[k + 1])) return "removed-neighbour";
    return "";
}

struct Diff_Result {
    long strings = 0;
    long mismatches = 0;
    std::map<std::string, long> kinds;  // "" = not an accepted kind
    std::string first_unexplained;
};

Diff_Result run_diff(long count, uint64_t seed) {
    static const Pools pools = make_pools();
    std::mt19937_64 rng(seed);
    Diff_Result r;
    std::vector<uint32_t> cps;
    std::vector<Bidi_Class> cls;
    std::vector<FriBidiCharType> types;
    std::vector<FriBidiBracketType> btypes;
    std::vector<FriBidiLevel> their;
    std::vector<size_t> differ;
    for (long s = 0; s < count; s++) {
        const size_t len = 30 + rng() % 21;
        cps.clear();
        while (cps.size() < len) {
            // A class uniformly (brackets as one more), then a code point of it.
            const size_t pick = rng() % (BIDI_CLASS_COUNT + 1);
            const std::vector<uint32_t>& pool =
                pick == BIDI_CLASS_COUNT ? pools.brackets : pools.by_class[pick];
            if (!pool.empty()) cps.push_back(pool[rng() % pool.size()]);
        }
        std::string text;
        cls.clear();
        for (uint32_t cp : cps) {
            char b[4];
            text.append(b, size_t(base::utf8_encode(cp, b)));
            cls.push_back(bidi_class(int32_t(cp)));
        }
        const int dir = int(rng() % 3);  // 0 LTR, 1 RTL, 2 automatic
        const bool rtl = dir == 2 ? auto_direction_rtl(text) : dir == 1;
        Levels ours = resolve_levels(text, rtl, base::heap_allocator());

        types.resize(len);
        btypes.resize(len);
        their.resize(len);
        const FriBidiChar* str = reinterpret_cast<const FriBidiChar*>(cps.data());
        fribidi_get_bidi_types(str, FriBidiStrIndex(len), types.data());
        fribidi_get_bracket_types(str, FriBidiStrIndex(len), types.data(), btypes.data());
        FriBidiParType base = dir == 2 ? FRIBIDI_PAR_ON : dir == 1 ? FRIBIDI_PAR_RTL : FRIBIDI_PAR_LTR;
        const FriBidiLevel max_level = fribidi_get_par_embedding_levels_ex(
            types.data(), btypes.data(), FriBidiStrIndex(len), &base, their.data());
        bool same = max_level != 0 && ours.levels.size() == len && ((base == FRIBIDI_PAR_RTL) == rtl);
        differ.clear();
        for (size_t k = 0; same && k < len; k++)
            if (!removed(cls[k]) && ours.levels[k] != their[k]) differ.push_back(k);
        levels_free(&ours, base::heap_allocator());
        r.strings++;
        if (same && differ.empty()) continue;
        r.mismatches++;
        std::string kind = same ? mismatch_kind(cls, differ) : "";
        r.kinds[kind]++;
        if (kind.empty() && r.first_unexplained.empty()) {
            for (size_t k = 0; k < len; k++) {
                char buf[32];
                snprintf(buf, sizeof buf, "%04X(%s) ", cps[k], NAMES[int(cls[k])]);
                r.first_unexplained += buf;
            }
            r.first_unexplained += " dir " + std::to_string(dir);
        }
    }
    return r;
}

void print(const Diff_Result& r) {
    printf("FriBidi (Unicode %s data): %ld strings, %ld mismatches\n", FRIBIDI_UNICODE_VERSION, r.strings, r.mismatches);
    for (const auto& [kind, n] : r.kinds)
        printf("  %s: %ld\n", kind.empty() ? "NOT AN ACCEPTED KIND" : kind.c_str(), n);
    if (!r.first_unexplained.empty()) printf("  first: %s\n", r.first_unexplained.c_str());
}

}  // namespace

#ifdef KELTA_FRIBIDI_DIFF_MAIN
int main(int argc, char** argv) {
    long count = argc > 1 ? atol(argv[1]) : 1000000;
    uint64_t seed = argc > 2 ? strtoull(argv[2], nullptr, 10) : 20;
    Diff_Result r = run_diff(count, seed);
    print(r);
    return r.kinds.count("") ? 1 : 0;
}
#else
TEST(Resolve_Levels, BesideFriBidi) {
    Diff_Result r = run_diff(20000, 20);
    print(r);
    EXPECT_EQ(r.strings, 20000);
    EXPECT_EQ(r.kinds.count(""), 0u) << r.first_unexplained;
}
#endif
