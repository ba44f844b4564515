// Reading the text of configuration files: white space, fields, integers.
//
// White space is Unicode white space: tab, LF, vertical tab, form feed, CR,
// blank, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F,
// U+205F and U+3000. Text is UTF-8; a byte that does not decode is never
// white space.
#pragma once

#include <cstdint>
#include <vector>

#include "base/span.h"

namespace conf {

bool is_white_space(uint32_t cp);

// s without white space at either end (a view into s).
base::Str trim_space(base::Str s);

// The pieces of s between runs of white space, in order (views into s).
std::vector<base::Str> fields(base::Str s);

// A signed integer: an optional "+" or "-" (only when s has at least two
// bytes), then an optional base prefix "0b", "0o", "0d", "0z" (base 12) or
// "0x" (only when more than two bytes follow the sign), then digits of that
// base in either case, with "_" allowed anywhere among them. The whole of s
// must be consumed. Values wrap modulo 2^64. False for anything else.
[[nodiscard]] bool parse_int(base::Str s, int64_t* out);

// Splits text into lines at LF, dropping one CR at the end of each line; a
// final piece without LF is a line, the empty piece after a final LF is not.
std::vector<base::Str> lines(base::Str text);

}  // namespace conf
