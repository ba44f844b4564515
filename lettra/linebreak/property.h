// Line_Break of Unicode 17.0 (LineBreak.txt) as a constant range table built
// into the program, and the two fixed code point sets the line breaker needs.
#pragma once

#include <cstdint>

#include "base/span.h"

namespace linebreak {

// The numbers are fixed: the line breaker tests ranges of them.
enum class Break_Class : uint8_t {
    BK = 0, CR = 1, LF = 2, NL = 3, SP = 4, ZW = 5, ZWJ = 6, GL = 7, WJ = 8, CM = 9, AI = 10,
    AK = 11, AL = 12, AP = 13, AS = 14, B2 = 15, BA = 16, BB = 17, CB = 18, CJ = 19, CL = 20,
    CP = 21, EB = 22, EM = 23, EX = 24, H2 = 25, H3 = 26, HH = 27, HL = 28, HY = 29, ID = 30,
    IN = 31, IS = 32, JL = 33, JT = 34, JV = 35, NS = 36, NU = 37, OP = 38, PO = 39, PR = 40,
    QU = 41, RI = 42, SA = 43, SG = 44, SY = 45, VF = 46, VI = 47, XX = 48,
};
inline constexpr int BREAK_CLASS_COUNT = 49;

// The class as the data file gives it (AI, SG, XX, SA and CJ unresolved);
// XX for every code point it does not list, and outside 0..U+10FFFF.
Break_Class line_break_class(int32_t cp);

// The same classes for U+0000..U+FFFF as one flat array (built on first
// use), for callers that look up every code point of a text.
base::Span<const Break_Class> line_break_bmp();

// The code points of class SA whose General_Category is Mn or Mc.
bool is_sa_mark(int32_t cp);

// The unassigned Extended_Pictographic code points of Unicode 17.0.
bool is_reserved_pictographic(int32_t cp);

}  // namespace linebreak
