// A strict little JSON reader, enough for swaymsg replies. Depth-limited so
// that a hostile reply cannot exhaust the stack.
#include <cstdlib>

#include "base/span.h"
#include "tests/rig/rig.h"

namespace rig {

namespace {

// The outermost value is at depth 0 and each object or array adds one for what it holds, so 65
// nested arrays still parse and a 66th is refused.
constexpr int MAX_DEPTH = 64;

// One Reader is passed by reference through the whole descent, and pos is the next unread
// character. It must not pass text.size(), because the length checks subtract it from the unsigned
// size.
struct Reader {
    base::Span<const char> text;
    size_t pos = 0;
};

bool at_end(const Reader& r) { return r.pos >= r.text.size(); }
// The '\0' given at the end matches none of the characters the callers test for, so they fail or
// stop there without an end check of their own.
char peek(const Reader& r) { return at_end(r) ? '\0' : r.text[r.pos]; }

void skip_space(Reader& r) {
    while (!at_end(r)) {
        char c = r.text[r.pos];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
        r.pos++;
    }
}

// On a mismatch pos stays where it was, which lets value() try one word after another at the same
// place.
bool literal(Reader& r, std::string_view word) {
    if (r.text.size() - r.pos < word.size()) return false;
    for (size_t i = 0; i < word.size(); i++)
        if (r.text[r.pos + i] != word[i]) return false;
    r.pos += word.size();
    return true;
}

// Lead byte first, then six bits per following byte: U+20AC gives E2 82 AC.
void put_utf8(std::string& s, uint32_t cp) {
    if (cp < 0x80) {
        s += static_cast<char>(cp);
    } else if (cp < 0x800) {
        s += static_cast<char>(0xC0 | (cp >> 6));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        s += static_cast<char>(0xE0 | (cp >> 12));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (cp >> 18));
        s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Sets *v only on success. A bad digit leaves pos moved, which is harmless since the failure ends
// the whole parse.
bool hex4(Reader& r, uint32_t* v) {
    if (r.text.size() - r.pos < 4) return false;
    uint32_t x = 0;
    for (int i = 0; i < 4; i++) {
        char c = r.text[r.pos++];
        x <<= 4;
        if (c >= '0' && c <= '9') x |= static_cast<uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f') x |= static_cast<uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') x |= static_cast<uint32_t>(c - 'A' + 10);
        else return false;
    }
    *v = x;
    return true;
}

// Appends to *out, so the caller passes an empty string; after a failure it may hold part of the
// text.
bool string_body(Reader& r, std::string* out) {
    if (peek(r) != '"') return false;
    r.pos++;
    for (;;) {
        if (at_end(r)) return false;
        char c = r.text[r.pos++];
        if (c == '"') return true;
        // Without the cast, bytes of UTF-8 text from 0x80 up would be negative where char is
        // signed, and be refused as control characters.
        if (static_cast<unsigned char>(c) < 0x20) return false;
        if (c != '\\') {
            *out += c;
            continue;
        }
        if (at_end(r)) return false;
        char e = r.text[r.pos++];
        switch (e) {
            case '"': *out += '"'; break;
            case '\\': *out += '\\'; break;
            case '/': *out += '/'; break;
            case 'b': *out += '\b'; break;
            case 'f': *out += '\f'; break;
            case 'n': *out += '\n'; break;
            case 'r': *out += '\r'; break;
            case 't': *out += '\t'; break;
            case 'u': {
                uint32_t cp;
                if (!hex4(r, &cp)) return false;
                if (cp >= 0xD800 && cp < 0xDC00) {
                    uint32_t lo;
                    // The order matters: lo has a value only once hex4 has succeeded.
                    if (!literal(r, "\\u") || !hex4(r, &lo) || lo < 0xDC00 || lo >= 0xE000)
                        return false;
                    // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
                    // 0x1F600.
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                } else if (cp >= 0xDC00 && cp < 0xE000) {
                    return false;
                }
                put_utf8(*out, cp);
                break;
            }
            default: return false;
        }
    }
}

bool number(Reader& r, double* out) {
    size_t start = r.pos;
    if (peek(r) == '-') r.pos++;
    auto digits = [&] {
        size_t n = 0;
        while (!at_end(r) && r.text[r.pos] >= '0' && r.text[r.pos] <= '9') r.pos++, n++;
        return n;
    };
    if (digits() == 0) return false;
    if (peek(r) == '.') {
        r.pos++;
        if (digits() == 0) return false;
    }
    if (peek(r) == 'e' || peek(r) == 'E') {
        r.pos++;
        if (peek(r) == '+' || peek(r) == '-') r.pos++;
        if (digits() == 0) return false;
    }
    // strtod needs a terminating NUL, which the span does not promise, so the checked characters
    // are copied out first.
    std::string copy(r.text.slice(start, r.pos).data(), r.pos - start);
    *out = std::strtod(copy.c_str(), nullptr);
    return true;
}

// Fills *out by adding to it, so it must come in fresh. On failure it may be left partly filled.
bool value(Reader& r, Json* out, int depth) {
    if (depth > MAX_DEPTH) return false;
    skip_space(r);
    char c = peek(r);
    if (c == '{') {
        r.pos++;
        out->kind = Json::Kind::Object;
        skip_space(r);
        // The empty object is settled here because the loop below demands a key on every pass;
        // that also makes a trailing comma an error.
        if (peek(r) == '}') {
            r.pos++;
            return true;
        }
        for (;;) {
            skip_space(r);
            std::string key;
            if (!string_body(r, &key)) return false;
            skip_space(r);
            if (peek(r) != ':') return false;
            r.pos++;
            Json v;
            if (!value(r, &v, depth + 1)) return false;
            // Key and value are added together, and only after the value has parsed, so keys[i]
            // belongs to items[i].
            out->keys.push_back(std::move(key));
            out->items.push_back(std::move(v));
            skip_space(r);
            if (peek(r) == ',') {
                r.pos++;
                continue;
            }
            if (peek(r) != '}') return false;
            r.pos++;
            return true;
        }
    }
    if (c == '[') {
        r.pos++;
        out->kind = Json::Kind::Array;
        skip_space(r);
        if (peek(r) == ']') {
            r.pos++;
            return true;
        }
        for (;;) {
            Json v;
            if (!value(r, &v, depth + 1)) return false;
            out->items.push_back(std::move(v));
            skip_space(r);
            if (peek(r) == ',') {
                r.pos++;
                continue;
            }
            if (peek(r) != ']') return false;
            r.pos++;
            return true;
        }
    }
    if (c == '"') {
        out->kind = Json::Kind::String;
        return string_body(r, &out->str);
    }
    if (literal(r, "true")) {
        out->kind = Json::Kind::Bool;
        out->b = true;
        return true;
    }
    if (literal(r, "false")) {
        out->kind = Json::Kind::Bool;
        return true;
    }
    if (literal(r, "null")) {
        out->kind = Json::Kind::Null;
        return true;
    }
    // Whatever is left must be a number; empty input and stray characters also land here and fail
    // for want of a digit.
    out->kind = Json::Kind::Number;
    return number(r, &out->num);
}

}  // namespace

// Only white space may follow the value: "1 2" is refused. When this returns false, *out may hold
// a partial tree.
bool json_parse(std::string_view text, Json* out) {
    *out = Json{};
    Reader r{base::chars(text), 0};
    if (!value(r, out, 0)) return false;
    skip_space(r);
    return at_end(r);
}

// With duplicate keys the first one wins. The pointer leads into j itself, so it is good only
// while j lives and its items are not changed.
const Json* json_get(const Json& j, std::string_view key) {
    if (j.kind != Json::Kind::Object) return nullptr;
    for (size_t i = 0; i < j.keys.size() && i < j.items.size(); i++)
        if (j.keys[i] == key) return &j.items[i];
    return nullptr;
}

}  // namespace rig
