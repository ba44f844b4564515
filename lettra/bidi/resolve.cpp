// [SECTION] index: marks and helpers; explicit levels (X1-X8); level runs and
// isolating run sequences (X9-X10); weak types (W1-W7); paired brackets
// (N0); neutrals (N1-N2); implicit levels (I1-I2); L1; the entry points.
#include "lettra/bidi/resolve.h"

#include <algorithm>
#include <cstring>

#include "base/utf8.h"
#include "lettra/bidi/limits.h"
#include "lettra/bidi/property.h"

namespace bidi {

using B = Bidi_Class;
using base::Allocator;
using base::Buf;
using base::Span;

namespace {

// [SECTION] marks and helpers

// Bits of the per-position mark array.
constexpr uint8_t MARK_VALID_INITIATOR = 1;  // an isolate initiator that raised the level
constexpr uint8_t MARK_MATCHED_PDI = 2;      // a PDI that closed a valid initiator
constexpr uint8_t MARK_WAS_NSM = 4;          // class NSM before W1 (for N0)
constexpr uint8_t MARK_FSI_RTL = 8;          // an FSI whose first strong character is R or AL
constexpr uint8_t MARK_FSI_SEEN = 16;        // that first strong character has been found
constexpr uint8_t MARK_BRACKET = 32;         // a paired bracket, by its code point

constexpr uint32_t NONE = UINT32_MAX;

bool is_isolate_initiator(B c) { return c == B::LRI || c == B::RLI || c == B::FSI; }
bool is_isolate_control(B c) { return is_isolate_initiator(c) || c == B::PDI; }
bool is_neutral(B c) {
    return c == B::B || c == B::S || c == B::WS || c == B::ON || is_isolate_control(c);
}
// Removed by X9 and kept in place here.
bool is_removed_initial(B c) { return c == B::BN || (c >= B::LRE && c <= B::PDF); }
// The strong direction a class counts as in N0 and N1: L, or R for R, EN
// and AN; ON for everything else.
B strong_of(B c) {
    if (c == B::L) return B::L;
    if (c == B::R || c == B::EN || c == B::AN) return B::R;
    return B::ON;
}
B direction_of_level(uint8_t level) { return level & 1 ? B::R : B::L; }

// U+2329/U+232A are canonically the same as U+3008/U+3009.
uint32_t canonical_bracket(uint32_t cp) {
    if (cp == 0x2329) return 0x3008;
    if (cp == 0x232A) return 0x3009;
    return cp;
}

struct Status {
    uint8_t level;  // embedding level of this entry
    B override;     // ON: none; L or R: the directional override
    bool isolate;   // pushed by an isolate initiator
};

struct Level_Run {
    uint32_t start, end;  // characters [start, end)
    uint8_t level;
};

struct Sequence {
    uint32_t first_run, last_run;  // runs linked through run_next
    B sos, eos;
};

struct Pair {
    uint32_t open, close;  // positions in the sequence
};

// Everything the passes share; every array has one entry per code point.
struct Work {
    Allocator a;
    uint8_t para;              // paragraph level
    size_t n;                  // code points
    Span<const uint32_t> cps;  // code points
    Span<B> initial;           // classes as looked up
    Span<B> cls;               // working classes
    Span<uint8_t> mark;        // MARK_* bits
    Span<uint8_t> levels;      // the result
    Span<uint32_t> pos;        // positions of the sequence in hand
    Span<B> seq;               // their classes, gathered
    Buf<Level_Run> runs;
    Buf<uint32_t> run_next;    // next run of the same sequence, NONE at the end
    Buf<Sequence> seqs;
    Buf<Pair> pairs;
    bool brackets = false;     // the text holds a paired bracket
    bool failed = false;       // an allocation failed: the result is dropped
};

template <typename T>
void push(Work& w, Buf<T>& b, const T& v) {
    if (!base::buf_push(b, w.a, v)) w.failed = true;
}

// [SECTION] explicit levels

// For every FSI, whether the first strong character up to its matching PDI,
// outside nested isolates, is R or AL (one pass with a stack of open
// isolates: a strong character belongs to the innermost one).
void scan_first_strong(Work& w) {
    Buf<uint32_t> open;
    for (size_t i = 0; i < w.n && !w.failed; i++) {
        B c = w.initial[i];
        if (is_isolate_initiator(c)) {
            push(w, open, uint32_t(i));
        } else if (c == B::PDI) {
            if (open.len) open.len--;
        } else if ((c == B::L || c == B::R || c == B::AL) && open.len) {
            uint8_t& m = w.mark[open[open.len - 1]];
            if (!(m & MARK_FSI_SEEN)) m |= uint8_t(MARK_FSI_SEEN | (c != B::L ? MARK_FSI_RTL : 0));
        }
    }
    base::buf_free(open, w.a);
}

void explicit_levels(Work& w) {
    Buf<Status> stack;
    Buf<uint32_t> initiators;
    if (!base::buf_reserve(stack, w.a, STATUS_STACK_INITIAL) ||
        !base::buf_reserve(initiators, w.a, ISOLATE_STACK_INITIAL)) {
        w.failed = true;
    }
    push(w, stack, Status{w.para, B::ON, false});
    int overflow_isolates = 0, overflow_embeddings = 0, valid_isolates = 0;
    auto top = [&]() -> Status& { return stack[stack.len - 1]; };
    auto take_override = [&](size_t i) {
        if (top().override != B::ON) w.cls[i] = top().override;
    };
    for (size_t i = 0; i < w.n && !w.failed; i++) {
        const B c = w.initial[i];
        w.cls[i] = c;
        switch (c) {
        case B::RLE:
        case B::LRE:
        case B::RLO:
        case B::LRO: {
            const uint8_t t = top().level;
            const bool odd = c == B::RLE || c == B::RLO;
            const uint8_t level = odd ? uint8_t((t + 1) | 1) : uint8_t((t + 2) & ~1);
            w.levels[i] = t;
            w.cls[i] = B::BN;
            if (level <= MAX_DEPTH && overflow_isolates == 0 && overflow_embeddings == 0) {
                B ov = c == B::RLO ? B::R : c == B::LRO ? B::L : B::ON;
                push(w, stack, Status{level, ov, false});
            } else if (overflow_isolates == 0) {
                overflow_embeddings++;
            }
            break;
        }
        case B::PDF:
            if (overflow_isolates == 0) {
                if (overflow_embeddings > 0) overflow_embeddings--;
                else if (stack.len >= 2 && !top().isolate) stack.len--;
            }
            w.levels[i] = top().level;
            w.cls[i] = B::BN;
            break;
        case B::RLI:
        case B::LRI:
        case B::FSI: {
            w.levels[i] = top().level;
            take_override(i);
            const bool rtl = c == B::RLI || (c == B::FSI && (w.mark[i] & MARK_FSI_RTL));
            const uint8_t t = top().level;
            const uint8_t level = rtl ? uint8_t((t + 1) | 1) : uint8_t((t + 2) & ~1);
            if (level <= MAX_DEPTH && overflow_isolates == 0 && overflow_embeddings == 0) {
                push(w, stack, Status{level, B::ON, true});
                push(w, initiators, uint32_t(i));
                w.mark[i] |= MARK_VALID_INITIATOR;
                valid_isolates++;
            } else {
                overflow_isolates++;
            }
            break;
        }
        case B::PDI:
            if (overflow_isolates > 0) {
                overflow_isolates--;
            } else if (valid_isolates > 0) {
                overflow_embeddings = 0;
                while (stack.len >= 2) {
                    bool isolate = top().isolate;
                    stack.len--;
                    if (isolate) break;
                }
                if (initiators.len) {
                    initiators.len--;
                    w.mark[i] |= MARK_MATCHED_PDI;
                }
                valid_isolates--;
            }
            w.levels[i] = top().level;
            take_override(i);
            break;
        case B::B: w.levels[i] = w.para; break;
        case B::BN: w.levels[i] = top().level; break;
        default:
            w.levels[i] = top().level;
            take_override(i);
            break;
        }
    }
    base::buf_free(stack, w.a);
    base::buf_free(initiators, w.a);
}

// [SECTION] level runs and isolating run sequences

void build_sequences(Work& w) {
    for (size_t i = 0; i < w.n && !w.failed;) {
        size_t e = i + 1;
        while (e < w.n && w.levels[e] == w.levels[i]) e++;
        push(w, w.runs, Level_Run{uint32_t(i), uint32_t(e), w.levels[i]});
        push(w, w.run_next, NONE);
        i = e;
    }
    Buf<uint32_t> open;  // sequences waiting for the PDI of their last initiator
    bool after_removed = false;  // the runs just before were all BN
    uint8_t lowest_removed = 0;  // the lowest level among those runs
    uint32_t current = NONE;     // the sequence of the last run placed
    uint8_t last_level = 0;
    for (size_t r = 0; r < w.runs.len && !w.failed; r++) {
        const Level_Run run = w.runs[r];
        bool removed_only = true;
        for (uint32_t k = run.start; k < run.end && removed_only; k++)
            removed_only = w.cls[k] == B::BN;
        if (removed_only) {
            lowest_removed = after_removed ? std::min(lowest_removed, run.level) : run.level;
            after_removed = true;
            continue;
        }
        uint32_t s;
        if ((w.mark[run.start] & MARK_MATCHED_PDI) && open.len) {
            s = open[open.len - 1];
            open.len--;
        } else if (after_removed && current != NONE && run.level == last_level &&
                   run.level < lowest_removed) {
            s = current;
        } else {
            s = uint32_t(w.seqs.len);
            push(w, w.seqs, Sequence{uint32_t(r), uint32_t(r), B::L, B::L});
            if (w.failed) break;
        }
        Sequence& seq = w.seqs[s];
        if (seq.last_run != r) {
            w.run_next[seq.last_run] = uint32_t(r);
            seq.last_run = uint32_t(r);
        }
        current = s;
        last_level = run.level;
        after_removed = false;
        if (w.mark[run.end - 1] & MARK_VALID_INITIATOR) push(w, open, s);
    }
    base::buf_free(open, w.a);
    // sos and eos from the levels of the explicit pass, before any sequence
    // has been resolved.
    for (size_t s = 0; s < w.seqs.len; s++) {
        Sequence& seq = w.seqs[s];
        const Level_Run first = w.runs[seq.first_run], last = w.runs[seq.last_run];
        uint8_t before = first.start > 0 ? w.levels[first.start - 1] : w.para;
        uint8_t after = last.end < w.n ? w.levels[last.end] : w.para;
        seq.sos = direction_of_level(std::max(first.level, before));
        seq.eos = direction_of_level(std::max(last.level, after));
    }
}

// [SECTION] weak types

// The rules of one isolating run sequence read and write its classes as one
// contiguous array (c[k] is the class of the sequence's k-th position,
// pos[k] that position in the text), so that each pass walks memory in
// order.

// The classes present in c, one bit each.
uint32_t classes_in(Span<const B> c) {
    uint32_t mask = 0;
    for (B x : c) mask |= 1u << unsigned(x);
    return mask;
}

constexpr uint32_t bit(B c) { return 1u << unsigned(c); }

void weak_types(Work& w, Span<const uint32_t> pos, Span<B> c, B sos, uint32_t present) {
    const size_t m = c.size();
    if (present & bit(B::NSM)) {
        for (size_t k = 0; k < m; k++) {  // W1
            if (c[k] != B::NSM) continue;
            w.mark[pos[k]] |= MARK_WAS_NSM;
            if (k == 0) c[k] = sos;
            else c[k] = is_isolate_control(c[k - 1]) ? B::ON : c[k - 1];
        }
        present = classes_in(c);
    }
    if (present & bit(B::AL)) {
        B last = sos;
        for (B& x : c) {  // W2, W3
            if (x == B::EN && last == B::AL) x = B::AN;
            if (x == B::L || x == B::R || x == B::AL) last = x;
            if (x == B::AL) x = B::R;
        }
        present = classes_in(c);
    }
    if (present & (bit(B::CS) | bit(B::ES))) {
        for (size_t k = 1; k + 1 < m; k++) {  // W4
            B& x = c[k];
            if (x != B::CS && x != B::ES) continue;
            const B p = c[k - 1], nx = c[k + 1];
            if (x == B::CS && p == B::EN && nx == B::EN) x = B::EN;
            else if (x == B::CS && p == B::AN && nx == B::AN) x = B::AN;
            else if (x == B::ES && p == B::EN && nx == B::EN) x = B::EN;
        }
    }
    if (present & bit(B::ET)) {
        for (size_t k = 0; k < m;) {  // W5
            if (c[k] != B::ET) {
                k++;
                continue;
            }
            size_t j = k;
            while (j < m && c[j] == B::ET) j++;
            if ((j < m && c[j] == B::EN) || (k > 0 && c[k - 1] == B::EN))
                for (size_t t = k; t < j; t++) c[t] = B::EN;
            k = j;
        }
    }
    if (present & (bit(B::ES) | bit(B::ET) | bit(B::CS) | bit(B::EN))) {
        B last = sos;
        for (B& x : c) {  // W6, W7
            if (x == B::ES || x == B::ET || x == B::CS) x = B::ON;
            if (x == B::EN && last == B::L) x = B::L;
            if (x == B::L || x == B::R) last = x;
        }
    }
}

// [SECTION] paired brackets

void paired_brackets(Work& w, Span<const uint32_t> pos, Span<B> c, B sos, B embedding) {
    const size_t m = pos.size();
    struct Open {
        uint32_t at;     // position of the opening bracket
        uint32_t close;  // the closing bracket it waits for (canonical)
    } stack_room[BRACKET_STACK_MAX];
    Span<Open> stack(stack_room);
    size_t depth = 0;
    w.pairs.len = 0;
    for (size_t k = 0; k < m && !w.failed; k++) {
        if (!(w.mark[pos[k]] & MARK_BRACKET)) continue;
        const uint32_t cp = w.cps[pos[k]];
        const Bracket b = bracket_info(int32_t(cp));
        if (b.kind == Bracket_Kind::Opening) {
            if (depth == BRACKET_STACK_MAX) {  // BD16: stop pairing here
                w.pairs.len = 0;
                return;
            }
            stack[depth++] = Open{uint32_t(k), canonical_bracket(b.pair)};
        } else if (b.kind == Bracket_Kind::Closing) {
            const uint32_t cl = canonical_bracket(cp);
            for (size_t j = depth; j-- > 0;) {
                if (stack[j].close != cl) continue;
                push(w, w.pairs, Pair{stack[j].at, uint32_t(k)});
                depth = j;
                break;
            }
        }
    }
    Span<Pair> pairs = w.pairs.span();
    std::sort(pairs.begin(), pairs.end(), [](const Pair& x, const Pair& y) { return x.open < y.open; });
    for (const Pair& p : pairs) {
        bool same = false, opposite = false;
        for (size_t k = p.open + 1; k < p.close && !same; k++) {
            B t = strong_of(c[k]);
            if (t == embedding) same = true;
            else if (t != B::ON) opposite = true;
        }
        B dir;
        if (same) {
            dir = embedding;
        } else if (opposite) {
            dir = sos;
            for (size_t k = p.open; k-- > 0;) {
                B t = strong_of(c[k]);
                if (t != B::ON) {
                    dir = t;
                    break;
                }
            }
        } else {
            continue;
        }
        for (uint32_t at : {p.open, p.close}) {
            B& x = c[at];
            if (x != B::L && x != B::R) x = dir;
            for (size_t k = at + 1; k < m && (w.mark[pos[k]] & MARK_WAS_NSM); k++) c[k] = dir;
        }
    }
}

// [SECTION] neutrals and implicit levels

void neutrals(Span<B> c, B sos, B eos, B embedding) {
    const size_t m = c.size();
    for (size_t k = 0; k < m;) {
        if (!is_neutral(c[k])) {
            k++;
            continue;
        }
        size_t j = k;
        while (j < m && is_neutral(c[j])) j++;
        const B before = k == 0 ? sos : strong_of(c[k - 1]);
        const B after = j == m ? eos : strong_of(c[j]);
        const B t = before == after ? before : embedding;
        for (size_t x = k; x < j; x++) c[x] = t;
        k = j;
    }
}

void implicit_levels(Work& w, Span<const uint32_t> pos, Span<const B> c, uint8_t e) {
    // By class after the weak and neutral rules: L, R, or EN and AN.
    const uint8_t to_l = uint8_t(e + (e & 1)), to_r = uint8_t(e + !(e & 1));
    const uint8_t to_number = std::min(uint8_t((e & ~1) + 2), MAX_DEPTH);
    for (size_t k = 0; k < c.size(); k++) {
        const B x = c[k];
        uint8_t level = e;
        if (x == B::L) level = to_l;
        else if (x == B::R) level = to_r;
        else if (x == B::EN || x == B::AN) level = to_number;
        w.levels[pos[k]] = std::min(level, MAX_DEPTH);
    }
}

// The classes that are neutral, or may turn neutral in the weak rules.
constexpr uint32_t NEUTRAL_TO_BE = bit(B::B) | bit(B::S) | bit(B::WS) | bit(B::ON) | bit(B::LRI) |
                                   bit(B::RLI) | bit(B::FSI) | bit(B::PDI) | bit(B::ES) | bit(B::ET) |
                                   bit(B::CS) | bit(B::NSM);

// The rules from W1 to I2 over one isolating run sequence: its positions
// pos, its classes gathered into c; brackets when the text holds any.
void resolve_sequence(Work& w, Span<const uint32_t> pos, Span<B> c, B sos, B eos, uint8_t e,
                      bool brackets) {
    const B embedding = direction_of_level(e);
    const uint32_t present = classes_in(c);
    weak_types(w, pos, c, sos, present);
    if (brackets) paired_brackets(w, pos, c, sos, embedding);
    if (present & NEUTRAL_TO_BE) neutrals(c, sos, eos, embedding);
    implicit_levels(w, pos, c, e);
}

// [SECTION] L1

// Without B or S characters only the whitespace at the end is reset.
void reset_whitespace(Work& w, bool separators) {
    bool reset = true;  // the end of the text acts as a separator
    for (size_t i = w.n; i-- > 0;) {
        const B c = w.initial[i];
        if (is_removed_initial(c)) continue;
        if (c == B::B || c == B::S) {
            w.levels[i] = w.para;
            reset = true;
        } else if (c == B::WS || is_isolate_control(c)) {
            if (reset) w.levels[i] = w.para;
        } else {
            reset = false;
            if (!separators) return;
        }
    }
}

void resolve_sequences(Work& w) {
    for (size_t s = 0; s < w.seqs.len; s++) {
        const Sequence seq = w.seqs[s];
        size_t m = 0;
        for (uint32_t r = seq.first_run; r != NONE; r = w.run_next[r]) {
            const Level_Run run = w.runs[r];
            for (uint32_t k = run.start; k < run.end; k++)
                if (w.cls[k] != B::BN) w.pos[m++] = k;
        }
        const Span<const uint32_t> pos = w.pos.first(m);
        const Span<B> c = w.seq.first(m);
        for (size_t k = 0; k < m; k++) c[k] = w.cls[pos[k]];
        resolve_sequence(w, pos, c, seq.sos, seq.eos, w.runs[seq.first_run].level, w.brackets);
    }
}

// What the classes of a paragraph hold, from the one pass that looks them
// up: most labels need only part of the algorithm.
struct Census {
    bool right_to_left = false;  // an R, AL or AN: something can rise above level 0
    bool explicit_any = false;   // an embedding, override, isolate or PDF/PDI
    bool brackets = false;       // a paired bracket
    bool fsi = false;            // an FSI
    bool separators = false;     // a B or an S
};

Census classify(Work& w) {
    Census c;
    for (size_t k = 0; k < w.n; k++) {
        const uint32_t cp = w.cps[k];
        const B b = bidi_class(int32_t(cp));
        w.initial[k] = b;
        c.right_to_left |= b == B::R || b == B::AL || b == B::AN;
        c.explicit_any |= b >= B::LRE;
        c.fsi |= b == B::FSI;
        c.separators |= b == B::B || b == B::S;
        // Every paired bracket is ON (the generator checks it).
        if (b == B::ON && bracket_info(int32_t(cp)).kind != Bracket_Kind::None) {
            w.mark[k] = MARK_BRACKET;
            c.brackets = true;
        }
    }
    return c;
}

// Without explicit formatting characters every level after the explicit
// rules is the paragraph level: one level run, one isolating run sequence
// of every character that is not BN, sos and eos from the paragraph level.
void resolve_without_explicit(Work& w) {
    size_t m = 0;
    for (size_t k = 0; k < w.n; k++) {
        const B c = w.initial[k];
        w.levels[k] = w.para;
        if (c == B::BN) continue;
        w.seq[m] = c;
        w.pos[m++] = uint32_t(k);
    }
    const B dir = direction_of_level(w.para);
    resolve_sequence(w, w.pos.first(m), w.seq.first(m), dir, dir, w.para, w.brackets);
}

bool resolve(Span<const uint32_t> cps, bool right_to_left, Span<uint8_t> levels, Allocator alloc) {
    const size_t n = cps.size();
    if (n == 0) return true;
    Work w;
    w.a = alloc;
    w.para = right_to_left ? 1 : 0;
    w.n = n;
    w.cps = cps;
    w.levels = levels;
    // One block for the per-character working arrays.
    if (n > SIZE_MAX / 16) return false;
    const size_t bytes = n * (sizeof(uint32_t) + 3 * sizeof(B) + 1);
    auto* block = static_cast<uint8_t*>(base::mem_alloc(alloc, bytes, alignof(uint32_t)));
    if (!block) return false;
    w.pos = Span<uint32_t>(reinterpret_cast<uint32_t*>(block), n);
    w.initial = Span<B>(reinterpret_cast<B*>(block + n * sizeof(uint32_t)), n);
    w.cls = Span<B>(w.initial.end(), n);
    w.seq = Span<B>(w.cls.end(), n);
    w.mark = Span<uint8_t>(reinterpret_cast<uint8_t*>(w.seq.end()), n);
    memset(w.mark.data(), 0, n);
    const Census census = classify(w);
    w.brackets = census.brackets;
    if (!census.right_to_left && !census.explicit_any && w.para == 0) {
        // Nothing can rise above level 0: every EN becomes L (W7) and every
        // neutral sits between L and L or the paragraph's edges.
        memset(levels.data(), 0, n);
    } else if (!census.explicit_any) {
        resolve_without_explicit(w);
        reset_whitespace(w, census.separators);
    } else {
        if (census.fsi) scan_first_strong(w);
        if (!w.failed) explicit_levels(w);
        if (!w.failed) build_sequences(w);
        if (!w.failed) resolve_sequences(w);
        if (!w.failed) reset_whitespace(w, census.separators);
    }
    base::mem_free(alloc, block, bytes);
    base::buf_free(w.runs, w.a);
    base::buf_free(w.run_next, w.a);
    base::buf_free(w.seqs, w.a);
    base::buf_free(w.pairs, w.a);
    return !w.failed;
}

template <typename T>
Span<T> uninitialised(Allocator a, size_t n) {
    if (n > SIZE_MAX / sizeof(T)) return {};
    T* p = static_cast<T*>(base::mem_alloc(a, n * sizeof(T), alignof(T)));
    return p ? Span<T>(p, n) : Span<T>();
}

// One character of the search for the first strong character outside
// isolates (the paragraph direction rule): 1 when it ends the search
// right-to-left, 0 left-to-right, -1 when the search goes on. *depth counts
// the open isolates.
int first_strong_step(B c, int* depth) {
    if (is_isolate_initiator(c)) {
        ++*depth;
    } else if (c == B::PDI) {
        if (*depth > 0) --*depth;
    } else if (*depth == 0 && (c == B::R || c == B::AL)) {
        return 1;
    } else if (*depth == 0 && c == B::L) {
        return 0;
    }
    return -1;
}

}  // namespace

// [SECTION] the entry points

bool resolve_code_points(Span<const uint32_t> cps, bool right_to_left, Span<uint8_t> levels,
                         Allocator alloc) {
    if (levels.size() != cps.size()) return false;
    return resolve(cps, right_to_left, levels, alloc);
}

Levels resolve_levels(base::Str text, bool right_to_left, Allocator alloc) {
    Levels out;
    if (text.empty()) return out;
    // Decoded once into room for one code point per byte; the results then
    // take exactly their length.
    Span<uint32_t> room = uninitialised<uint32_t>(alloc, text.size());
    Span<int64_t> offsets_room = uninitialised<int64_t>(alloc, text.size());
    size_t n = 0;
    if (!room.empty() && !offsets_room.empty()) {
        for (size_t i = 0; i < text.size(); n++) {
            offsets_room[n] = int64_t(i);
            room[n] = base::utf8_next_fast(text, &i);
        }
        out.offsets = base::mem_array<int64_t>(alloc, n);
        out.levels = base::mem_array<uint8_t>(alloc, n);
    }
    bool ok = out.offsets.size() == n && out.levels.size() == n && n > 0;
    if (ok) {
        memcpy(out.offsets.data(), offsets_room.data(), n * sizeof(int64_t));
        ok = resolve(room.first(n), right_to_left, out.levels, alloc);
    }
    base::mem_free_array(alloc, offsets_room);
    base::mem_free_array(alloc, room);
    if (!ok) levels_free(&out, alloc);
    return out;
}

void levels_free(Levels* levels, Allocator alloc) {
    base::mem_free_array(alloc, levels->offsets);
    base::mem_free_array(alloc, levels->levels);
}

bool auto_direction_rtl(Span<const uint32_t> cps) {
    int depth = 0;
    for (uint32_t cp : cps)
        if (const int d = first_strong_step(bidi_class(int32_t(cp)), &depth); d >= 0) return d == 1;
    return false;
}

bool auto_direction_rtl(base::Str text) {
    int depth = 0;
    for (size_t i = 0; i < text.size();)
        if (const int d = first_strong_step(bidi_class(int32_t(base::utf8_next(text, &i))), &depth); d >= 0)
            return d == 1;
    return false;
}

}  // namespace bidi
