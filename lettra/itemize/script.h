// Script of Unicode 17.0 (Scripts.txt) as a constant range table built into
// the program: 24 scripts by their ISO 15924 code, every other one Zzzz.
#pragma once

#include <cstdint>

#include "lettra/parse/parse.h"

namespace itemize {

using parse::Tag;

// The ISO 15924 code of cp's script as a big-endian tag ('Latn' is
// 0x4C61746E); Zzzz for the scripts not recognised, for unassigned code
// points and outside 0..U+10FFFF.
Tag script_of(int32_t cp);

}  // namespace itemize
