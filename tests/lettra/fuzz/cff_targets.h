// Fuzz entry functions of the CFF readers, the charstring interpreter and the
// font object. Same contract as the other font-parsing targets: each input is
// run with the heap allocator, then again with an allocator that fails at one
// allocation chosen from the input's hash, and must leave nothing allocated.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lettra_fuzz {

// A CFF table: the table reader and every glyph's outline.
int fuzz_cff(const uint8_t* data, size_t size);
// Byte 0 chooses. Even: a CFF2 table after (byte 0 >> 1) % 5 instance
// coordinates (F2Dot14 each), read and run at that instance. Odd: one raw
// charstring, run in CFF or CFF2 mode (bit 1) with itself as its only global
// and local subroutine and (byte 0 >> 2) % 4 blend regions.
int fuzz_cff2(const uint8_t* data, size_t size);
// A whole font: font_load, the outline of every glyph, the hint metrics.
int fuzz_font_load(const uint8_t* data, size_t size);

}  // namespace lettra_fuzz
