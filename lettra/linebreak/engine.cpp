#include "lettra/linebreak/engine.h"

#include <cstring>

namespace linebreak {

using C = Break_Class;

namespace {

constexpr uint32_t DOTTED_CIRCLE = 0x25CC;

// c is one of cs: one test against a 64-bit mask of the classes.
template <typename... Cs>
bool any_of(C c, Cs... cs) {
    const uint64_t mask = ((uint64_t(1) << unsigned(cs)) | ...);
    return (mask >> unsigned(c)) & 1;
}

bool in_sorted(base::Span<const uint32_t> set, uint32_t cp) {
    size_t lo = 0, hi = set.size();
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (set[mid] == cp) return true;
        if (set[mid] < cp) lo = mid + 1;
        else hi = mid;
    }
    return false;
}

const uint32_t WIDE_OPENING[] = {
    0x2329, 0x3008, 0x300A, 0x300C, 0x300E, 0x3010, 0x3014, 0x3016, 0x3018, 0x301A,
    0x301D, 0xFE17, 0xFE35, 0xFE37, 0xFE39, 0xFE3B, 0xFE3D, 0xFE3F, 0xFE41, 0xFE43,
    0xFE47, 0xFE59, 0xFE5B, 0xFE5D, 0xFF08, 0xFF3B, 0xFF5B, 0xFF5F, 0xFF62,
};
const uint32_t INITIAL_QUOTES[] = {0x00AB, 0x2018, 0x201B, 0x201C, 0x201F, 0x2039,
                                   0x2E02, 0x2E04, 0x2E09, 0x2E0C, 0x2E1C, 0x2E20};
const uint32_t FINAL_QUOTES[] = {0x00BB, 0x2019, 0x201D, 0x203A, 0x2E03,
                                 0x2E05, 0x2E0A, 0x2E0D, 0x2E1D, 0x2E21};

bool hard_or_space(C c) { return any_of(c, C::BK, C::CR, C::LF, C::NL, C::SP, C::ZW); }
bool ak_or_as(C c, uint32_t cp) { return any_of(c, C::AK, C::AS) || cp == DOTTED_CIRCLE; }

// The scanner's state inside one segment.
struct State {
    C prev;            // effective class of the previous position
    C before_space;    // the last class that was not SP
    bool after_zwj;    // the previous character was an absorbed ZWJ
    bool numeric;      // inside a number: NU followed only by NU, IS, SY
    bool num_closed;   // the previous character was a CL or CP closing a number
    bool hyphen_start; // a word-initial HY or HH
    bool quote_open;   // an initial quotation mark opened the segment
    bool ak_like;      // the previous character was AK, AS or U+25CC
    bool vi_after_ak;  // the previous character was a VI after an ak_like one
    int ri_count;      // regional indicators in a row, modulo pairs
    uint32_t pcp;      // code point of the previous character not absorbed
};

// The state at a segment that starts with cp of resolved class c.
State segment_start(uint32_t cp, C c) {
    State s{};
    s.after_zwj = c == C::ZWJ;
    if (c == C::CM || c == C::ZWJ) c = C::AL;  // LB10
    if (c == C::QU) {
        s.quote_open = is_initial_quote(cp);
        s.ak_like = cp == DOTTED_CIRCLE;
    } else {
        s.numeric = c == C::NU;
        s.hyphen_start = any_of(c, C::HY, C::HH);
        s.ak_like = ak_or_as(c, cp);
    }
    s.prev = s.before_space = c;
    s.ri_count = c == C::RI ? 1 : 0;
    s.pcp = cp;
    return s;
}

// The decision table: 0 no break, 1 break allowed, 2 mandatory. *plain is
// cleared for the rows whose result takes no adjustment.
int decide(const State& s, C c, uint32_t cp, bool* plain) {
    const C p = s.prev, bs = s.before_space;
    *plain = true;
    if (any_of(p, C::BK, C::LF, C::NL)) return 2;                                   // LB4, LB5
    if (p == C::CR) return c == C::LF ? 0 : 2;                                       // LB5
    if (hard_or_space(c)) return 0;                                                  // LB6, LB7
    if (p == C::ZW) {                                                                // LB8
        *plain = false;
        return s.after_zwj ? 0 : 1;
    }
    if (p == C::SP && bs == C::ZW) {                                                 // LB8
        *plain = false;
        return 1;
    }
    if (any_of(p, C::GL, C::WJ) || c == C::WJ) return 0;                             // LB11, LB12
    if (any_of(c, C::CL, C::CP, C::EX, C::IS, C::SY)) return 0;                      // LB13, LB15d
    if (c == C::GL && !any_of(p, C::SP, C::BA, C::HY, C::HH)) return 0;              // LB12a
    if (bs == C::OP || (c == C::NS && any_of(bs, C::CL, C::CP))) return 0;           // LB14, LB16
    if (p == C::SP || (bs == C::B2 && c == C::B2))                                   // LB17, LB18
        return bs == C::B2 && c == C::B2 ? 0 : 1;
    if (p == C::QU || c == C::QU) return 0;                                          // LB19
    if (p == C::CB || c == C::CB) return 1;                                          // LB20
    if (any_of(c, C::BA, C::HY, C::HH)) return 0;                                    // LB21
    if (p == C::BB) return 0;                                                        // LB21
    if (any_of(c, C::IN, C::NS)) return 0;                                           // LB21, LB22
    if ((any_of(p, C::AL, C::HL) && c == C::NU) ||
        (p == C::NU && any_of(c, C::AL, C::HL, C::NU)))
        return 0;                                                                    // LB23, LB25
    if (any_of(p, C::AL, C::HL) && any_of(c, C::PO, C::PR)) return 0;                // LB24
    if ((any_of(p, C::EB, C::EM, C::ID) && c == C::PO) ||
        (p == C::PR && any_of(c, C::EB, C::EM, C::ID)))
        return 0;                                                                    // LB23a
    if (any_of(p, C::PO, C::PR) && any_of(c, C::AL, C::HL)) return 0;                // LB24
    if (any_of(p, C::PO, C::PR) && c == C::NU) return 0;                             // LB25
    if (any_of(p, C::CL, C::CP) && s.num_closed && any_of(c, C::PO, C::PR)) return 0;  // LB25
    if (p == C::IS && c == C::NU) return 0;                                          // LB25
    if ((p == C::NU && any_of(c, C::PO, C::PR)) || (p == C::SY && c == C::HL))
        return 0;                                                                    // LB25, LB21b
    if (c == C::NU && (p == C::HY || (p == C::SY && s.numeric))) return 0;           // LB25
    if ((p == C::JL && any_of(c, C::JL, C::JV, C::H2, C::H3)) ||
        (any_of(p, C::JV, C::H2) && any_of(c, C::JV, C::JT)) ||
        (any_of(p, C::JT, C::H3) && c == C::JT))
        return 0;                                                                    // LB26
    if ((c == C::PO && any_of(p, C::JL, C::JV, C::JT, C::H2, C::H3)) ||
        (p == C::PR && any_of(c, C::JL, C::JV, C::JT, C::H2, C::H3)))
        return 0;                                                                    // LB27
    if (any_of(p, C::AL, C::HL) && any_of(c, C::AL, C::HL)) return 0;                // LB28
    if (any_of(c, C::VF, C::VI) && (any_of(p, C::AK, C::AS) || s.pcp == DOTTED_CIRCLE))
        return 0;                                                                    // LB28a
    if (p == C::AP && ak_or_as(c, cp)) return 0;                                     // LB28a
    if (s.vi_after_ak && ak_or_as(c, cp)) return 0;                                  // LB28a
    if (p == C::IS && any_of(c, C::AL, C::HL)) return 0;                             // LB29
    if (c == C::OP && any_of(p, C::AL, C::HL, C::NU) && !is_eaw_wide_op(cp)) return 0;  // LB30
    if (p == C::RI && c == C::RI && s.ri_count % 2 == 1) return 0;                   // LB30a
    if (p == C::EB && c == C::EM) return 0;                                          // LB30b
    if (p == C::CP && any_of(c, C::AL, C::HL, C::NU)) return 0;                      // LB30
    if (c == C::EM) return is_reserved_pictographic(int32_t(s.pcp)) ? 0 : 1;         // LB30b
    return 1;                                                                        // LB31
}

// Resolved classes (LB1 applied) of the Basic Multilingual Plane, built once
// on first use: the scan then needs one load per code point.
struct Resolved_Bmp {
    Break_Class c[0x10000];
    Resolved_Bmp() {
        for (uint32_t cp = 0; cp < 0x10000; cp++)
            c[cp] = resolve(line_break_class(int32_t(cp)), cp);
    }
};

base::Span<const Break_Class> resolved_bmp() {
    static const Resolved_Bmp table;
    return base::Span<const Break_Class>(table.c);
}

}  // namespace

Break_Class resolve(Break_Class c, uint32_t cp) {
    switch (c) {
    case C::AI:
    case C::SG:
    case C::XX: return C::AL;
    case C::CJ: return C::NS;
    case C::SA: return is_sa_mark(int32_t(cp)) ? C::CM : C::AL;
    default: return c;
    }
}

bool is_eaw_wide_op(uint32_t cp) { return in_sorted(base::Span<const uint32_t>(WIDE_OPENING), cp); }
bool is_initial_quote(uint32_t cp) {
    return in_sorted(base::Span<const uint32_t>(INITIAL_QUOTES), cp);
}
bool is_final_quote(uint32_t cp) { return in_sorted(base::Span<const uint32_t>(FINAL_QUOTES), cp); }

namespace {

C class_of(uint32_t cp, base::Span<const Break_Class> bmp) {
    return cp < 0x10000 ? bmp[cp] : resolve(line_break_class(int32_t(cp)), cp);
}

// The result at position i (class c after LB9/LB10): the decision table,
// LB8a, and the adjustments, which may look at the classes that follow.
int break_at(const State& s, C c, base::Span<const uint32_t> cps, size_t i,
             base::Span<const Break_Class> bmp) {
    const size_t n = cps.size();
    const uint32_t cp = i < n ? cps[i] : 0;
    auto class_at = [&](size_t k) { return class_of(cps[k], bmp); };
    bool plain;
    int r = decide(s, c, cp, &plain);
    if (s.after_zwj) r = 0;  // LB8a
    if (plain && r == 1) {
        const C p = s.prev;
        if (s.hyphen_start && any_of(c, C::AL, C::HL)) r = 0;  // LB20a
        if (s.quote_open) r = 0;                               // LB15a
        if (c == C::QU && is_final_quote(cp)) {                // LB15b
            size_t k = i + 1;
            while (k < n && class_at(k) == C::SP) k++;
            if (k >= n || any_of(class_at(k), C::BK, C::CR, C::LF, C::NL, C::ZW, C::CL, C::CP,
                                 C::EX, C::IS, C::SY))
                r = 0;
        }
        if (any_of(p, C::PO, C::PR) && any_of(c, C::OP, C::HY) && i + 1 < n &&
            class_at(i + 1) == C::NU)
            r = 0;  // LB25
    } else if (plain && r == 0 && !s.after_zwj) {
        if (s.prev == C::SP && c == C::IS && i + 1 < n && class_at(i + 1) == C::NU)
            r = 1;  // LB15c
    }
    return r;
}

// A state in which the result depends on the two classes alone: no flag
// set and prev not SP (so before_space is prev).
bool plain_state(const State& s) {
    return !(s.after_zwj | s.numeric | s.num_closed | s.hyphen_start | s.quote_open | s.ak_like |
             s.vi_after_ak) &&
           s.ri_count == 0 && s.prev != C::SP;
}

constexpr uint8_t BY_CODE_POINT = 3;  // the pair needs the full rules

// break_at for every pair of classes in a plain state, worked out once by
// break_at itself; BY_CODE_POINT for the pairs where the code points or the
// following text matter (LB25 lookahead after PO/PR, U+25CC after AP, the
// wide-bracket test of OP, final quotes, and the reserved pictographs before
// EM).
struct Pair_Table {
    uint8_t r[BREAK_CLASS_COUNT * BREAK_CLASS_COUNT];  // [prev * count + cur]
    Pair_Table() {
        base::Span<uint8_t> table(r);
        for (int p = 0; p < BREAK_CLASS_COUNT; p++) {
            for (int c = 0; c < BREAK_CLASS_COUNT; c++) {
                const C pc = C(p), cc = C(c);
                if (any_of(pc, C::AP, C::PO, C::PR, C::SP) || any_of(cc, C::OP, C::QU, C::EM)) {
                    table[p * BREAK_CLASS_COUNT + c] = BY_CODE_POINT;
                    continue;
                }
                State s{};
                s.prev = s.before_space = pc;
                table[p * BREAK_CLASS_COUNT + c] = uint8_t(break_at(s, cc, {}, 0, {}));
            }
        }
    }
};

const Pair_Table& pair_table() {
    static const Pair_Table table;
    return table;
}

}  // namespace

bool next_break(base::Span<const uint32_t> cps, base::Span<uint8_t> allowed,
                base::Span<uint8_t> mandatory) {
    const size_t n = cps.size();
    if (allowed.size() != n || mandatory.size() != n) return false;
    if (n == 0) return true;
    memset(allowed.data(), 0, n);
    memset(mandatory.data(), 0, n);
    const base::Span<const Break_Class> bmp = resolved_bmp();
    const Pair_Table& pairs = pair_table();

    State s = segment_start(cps[0], class_of(cps[0], bmp));
    for (size_t i = 1; i < n; i++) {
        const uint32_t cp = cps[i];
        const C raw = class_of(cp, bmp);
        C c = raw;
        if (c == C::CM || c == C::ZWJ) {  // LB9, LB10
            if (!hard_or_space(s.prev)) {
                s.after_zwj = c == C::ZWJ;
                continue;
            }
            c = C::AL;
        }
        int r = plain_state(s)
                    ? base::Span<const uint8_t>(pairs.r)[unsigned(s.prev) * BREAK_CLASS_COUNT + unsigned(c)]
                    : BY_CODE_POINT;
        if (r == BY_CODE_POINT) r = break_at(s, c, cps, i, bmp);
        if (r != 0) {
            allowed[i] = 1;
            mandatory[i] = r == 2;
            s = segment_start(cp, raw);
            continue;
        }

        // No break: carry the state over this character.
        const C p = s.prev;
        // A closing bracket ends the number: LB25 keeps a PO or PR after it,
        // but a digit after "1)/" starts a new one.
        s.num_closed = s.numeric && any_of(c, C::CL, C::CP);
        s.numeric = c == C::NU || (s.numeric && any_of(c, C::IS, C::SY));
        if (c == C::SP) {
            s.hyphen_start = false;
            s.vi_after_ak = false;
            s.ri_count = 0;
        } else if (any_of(c, C::HY, C::HH)) {
            s.hyphen_start = any_of(p, C::BK, C::CR, C::LF, C::NL, C::SP, C::ZW, C::OP, C::QU);
        } else if (c == C::QU) {
            s.quote_open = is_initial_quote(cp) &&
                           any_of(s.before_space, C::BK, C::CR, C::LF, C::NL, C::SP, C::ZW, C::GL,
                                  C::OP, C::QU);
            s.ri_count = 0;
        } else if (c == C::RI) {
            s.ri_count = p == C::RI && s.ri_count >= 1 ? 0 : s.ri_count + 1;
        } else {
            s.vi_after_ak = s.ak_like && c == C::VI;
            s.ri_count = 0;
            s.quote_open = false;
            s.hyphen_start = false;
        }
        s.ak_like = ak_or_as(c, cp);
        if (c != C::SP) s.before_space = c;
        s.prev = c;
        s.after_zwj = false;
        s.pcp = cp;
    }
    return true;
}

}  // namespace linebreak
