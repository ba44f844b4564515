// Percent-decoding of URI text, shared by the desktop's drops and the
// file-manager service.
#pragma once

#include <cstddef>

#include "base/span.h"

namespace base {

// Decodes s into out, which must hold at least s.size() bytes (decoding
// never grows a text); returns the decoded length. Scanning left to right, a
// "%" followed by two hexadecimal digits (either case) becomes the byte of
// that value and the scan goes on after the digits; every other byte, a "%"
// without two such digits after it included, is copied unchanged. "+" is
// not special. A decoded byte may be NUL: callers that hand the text on as a
// C string test for it.
size_t percent_decode(Str s, Span<char> out);

}  // namespace base
