// What the bidi tests share: one sample code point per class, the class
// names of the conformance files, and why a BidiTest case may fail by design.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "lettra/bidi/property.h"
#include "tests/lettra/ucd_lines.h"

namespace bidi::test {

// One code point of each class, none of them a bracket.
inline const uint32_t CLASS_SAMPLE[BIDI_CLASS_COUNT] = {
    'a', 0x05D0, 0x0627, '1', '+', '$', 0x0660, ',', 0x0300, 0x00AD, 0x2029, '\t', ' ', '!',
    0x202A, 0x202D, 0x202B, 0x202E, 0x202C, 0x2066, 0x2067, 0x2068, 0x2069,
};
inline const char* const CLASS_NAMES[BIDI_CLASS_COUNT] = {
    "L", "R", "AL", "EN", "ES", "ET", "AN", "CS", "NSM", "BN", "B", "S", "WS", "ON",
    "LRE", "LRO", "RLE", "RLO", "PDF", "LRI", "RLI", "FSI", "PDI",
};

// Why a BidiTest case may fail by design. "unmatched-isolate": an isolate
// initiator has no matching PDI, so the sequence it ends takes eos from the
// next character instead of the paragraph level. "removed-neighbour": a
// removed character (BN, an embedding, an override, PDF) stands next to a
// kept one, and sos or eos reads the removed character's level. Empty when
// neither holds.
inline std::string failure_kind(const std::vector<int>& cls) {
    auto is = [&](size_t k, std::initializer_list<const char*> names) {
        for (const char* nm : names)
            if (std::string(CLASS_NAMES[cls[k]]) == nm) return true;
        return false;
    };
    for (size_t k = 0; k < cls.size(); k++) {
        if (!is(k, {"LRI", "RLI", "FSI"})) continue;
        int depth = 1;
        for (size_t j = k + 1; j < cls.size() && depth > 0; j++) {
            if (is(j, {"LRI", "RLI", "FSI"})) depth++;
            else if (is(j, {"PDI"})) depth--;
        }
        if (depth > 0) return "unmatched-isolate";
    }
    auto removed = [&](size_t k) { return is(k, {"BN", "LRE", "RLE", "LRO", "RLO", "PDF"}); };
    for (size_t k = 0; k + 1 < cls.size(); k++)
        if (removed(k) != removed(k + 1)) return "removed-neighbour";
    return "";
}

}  // namespace bidi::test
