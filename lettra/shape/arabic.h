// Arabic cursive joining: the positional form of every character of a run
// (isolated, initial, medial, final) and its substitution through the
// font's form feature of the same name.
//
// The step runs right after the character map, while glyph positions still
// match code points one to one, and only single substitutions apply, so the
// glyph count never changes and clusters and flags need no mapping. Other
// joining scripts (Syriac, N'Ko, Mongolian) are not joined.
#pragma once

#include <cstdint>

#include "base/alloc.h"
#include "base/span.h"
#include "lettra/parse/gsub.h"

namespace shape {

// Each value selects the OpenType feature of the same name.
enum class Joining_Form : uint8_t { Isol = 0, Init = 1, Medi = 2, Fina = 3 };

// The form of every code point in logical order; forms has one entry per code
// point (a shorter forms array covers only its own length). Transparent
// characters (marks) keep Isol and do not break joining.
void arabic_joining_forms(base::Span<const uint32_t> codepoints, base::Span<Joining_Form> forms);

// Chooses the forms of the run's code points and substitutes every glyph
// through its form's feature under the arab script (first single
// substitution that applies wins). glyphs[m] belongs to codepoints[m]; the
// forms come from all code points, glyphs beyond them are left alone. Scratch memory
// comes from scratch; a failed allocation skips the step.
void arabic_shape(const parse::Gsub& gsub, base::Span<uint16_t> glyphs,
                  base::Span<const uint32_t> codepoints, base::Allocator scratch);

}  // namespace shape
