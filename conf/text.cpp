#include "conf/text.h"

#include "base/utf8.h"

namespace conf {

bool is_white_space(uint32_t cp) {
    if (cp >= 0x09 && cp <= 0x0D) return true;
    switch (cp) {
    case 0x20: case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
        return true;
    default:
        return cp >= 0x2000 && cp <= 0x200A;
    }
}

// Byte length of the white-space character that ends s, 0 when s does not
// end in one. A character is at most three bytes here (U+3000 is the largest).
static size_t space_suffix(base::Str s) {
    for (size_t k = 1; k <= 3 && k <= s.size(); k++) {
        size_t i = s.size() - k;
        uint8_t lead = (uint8_t)base::chars(s)[i];
        if ((lead & 0xC0) == 0x80) continue;  // a continuation byte: look further back
        size_t j = i;
        uint32_t cp = base::utf8_next(s, &j);
        // Only a sequence that ends exactly at the end counts.
        if (j == s.size() && cp != base::REPLACEMENT_CHAR && is_white_space(cp)) return k;
        return 0;
    }
    return 0;
}

// Byte length of the white-space character that begins s, 0 when none.
static size_t space_prefix(base::Str s) {
    if (s.empty()) return 0;
    size_t j = 0;
    uint32_t cp = base::utf8_next(s, &j);
    return cp != base::REPLACEMENT_CHAR && is_white_space(cp) ? j : 0;
}

base::Str trim_space(base::Str s) {
    for (size_t n; (n = space_prefix(s)) > 0;) s.remove_prefix(n);
    for (size_t n; (n = space_suffix(s)) > 0;) s.remove_suffix(n);
    return s;
}

std::vector<base::Str> fields(base::Str s) {
    std::vector<base::Str> out;
    size_t i = 0, start = 0;
    bool in_field = false;
    while (i < s.size()) {
        size_t n = space_prefix(s.substr(i));
        if (n > 0) {
            if (in_field) out.push_back(s.substr(start, i - start));
            in_field = false;
            i += n;
            continue;
        }
        if (!in_field) start = i, in_field = true;
        i++;
    }
    if (in_field) out.push_back(s.substr(start));
    return out;
}

// Value of a digit in any base up to 36; 36 for anything else.
static uint64_t digit_value(char c) {
    if (c >= '0' && c <= '9') return (uint64_t)(c - '0');
    if (c >= 'a' && c <= 'z') return (uint64_t)(c - 'a' + 10);
    if (c >= 'A' && c <= 'Z') return (uint64_t)(c - 'A' + 10);
    return 36;
}

bool parse_int(base::Str s, int64_t* out) {
    if (s.empty()) return false;
    bool neg = false;
    if (s.size() > 1 && (s.front() == '-' || s.front() == '+')) {
        neg = s.front() == '-';
        s.remove_prefix(1);
    }
    uint64_t base = 10;
    if (s.size() > 2 && s.front() == '0') {
        switch (base::chars(s)[1]) {
        case 'b': base = 2; break;
        case 'o': base = 8; break;
        case 'd': base = 10; break;
        case 'z': base = 12; break;
        case 'x': base = 16; break;
        default: base = 0; break;
        }
        if (base != 0) s.remove_prefix(2);
        else base = 10;
    }
    uint64_t v = 0;
    for (char c : s) {
        if (c == '_') continue;
        uint64_t d = digit_value(c);
        if (d >= base) return false;
        v = v * base + d;  // unsigned: wraps modulo 2^64
    }
    *out = (int64_t)(neg ? 0 - v : v);
    return true;
}

std::vector<base::Str> lines(base::Str text) {
    std::vector<base::Str> out;
    while (!text.empty()) {
        size_t nl = text.find('\n');
        base::Str line = text.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.push_back(line);
        if (nl == base::Str::npos) break;
        text.remove_prefix(nl + 1);
    }
    return out;
}

}  // namespace conf
