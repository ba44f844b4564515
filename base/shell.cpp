/*
 * Single quotes in the shell allow no escape inside, so each quote in the text closes the word,
 * adds an escaped quote and reopens it. sh_quote leaves the outer quotes to its caller and may
 * return the caller's own memory, valid only as long as text is. sq writes the outer quotes too
 * and builds its result in the arena.
 */
#include "base/shell.h"

#include "base/utf8.h"

namespace base {

Str sh_quote(Str text, Arena& arena) {
    if (text.find('\'') == Str::npos) return text;
    size_t quotes = 0;
    for (char c : text) quotes += c == '\'';
    // Each quote grows from one byte to four, so the 4 bytes of it's need 4 + 3 = 7.
    Span<char> out = arena_array<char>(arena, text.size() + quotes * 3);
    if (out.empty()) return {};
    size_t n = 0;
    for (char c : text) {
        if (c != '\'') {
            out[n++] = c;
            continue;
        }
        for (char q : {'\'', '\\', '\'', '\''}) out[n++] = q;
    }
    return Str(out.data(), n);
}

Str sq(Str text, Arena& arena) {
    // Worst case: every byte a quote (4 bytes) or a bad byte (3 bytes).
    size_t cap = text.size() * 4 + 2;
    Span<char> out = arena_array<char>(arena, cap);
    if (out.empty()) return {};
    size_t n = 0;
    auto put = [&](char c) { out[n++] = c; };
    put('\'');
    for (size_t i = 0; i < text.size();) {
        uint32_t cp = utf8_next(text, &i);
        if (cp == '\'') {
            put('\'');
            put('\\');
            put('\'');
            put('\'');
            continue;
        }
        char enc[4];
        int k = utf8_encode(cp, enc);
        for (int j = 0; j < k; j++) put(enc[j]);
    }
    put('\'');
    return Str(out.data(), n);
}

}  // namespace base
