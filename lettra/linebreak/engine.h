// Line-break opportunities of one paragraph: the pair rules of UAX #14 over
// Unicode 17.0 classes, scanned in segments that restart at every break.
//
// Differences from UAX #14, kept on purpose: every segment start acts as the
// start of text for LB10, LB15a and LB20a; LB19 keeps every QU with both
// neighbours (no East Asian refinements of LB19 and LB19a); LB15b looks past
// spaces and accepts fewer following classes; IS × NU holds without a
// number before it; NU (SY|IS)* × (PO|PR) holds only directly after NU or
// after CL/CP; LB21a, the fourth part of LB28a and the East Asian width test
// on CP in LB30 are absent; AS keeps the following character after a VI;
// LB20a's context is BK, CR, LF, NL, SP, ZW, OP, QU and the segment start.
#pragma once

#include <cstdint>

#include "base/span.h"
#include "lettra/linebreak/property.h"

namespace linebreak {

// Rule LB1: AI, SG and XX become AL; CJ becomes NS; SA becomes CM for its
// Mn and Mc code points and AL otherwise.
Break_Class resolve(Break_Class c, uint32_t cp);

// Opening punctuation of East Asian width F, W or H (no LB30 glue before it).
bool is_eaw_wide_op(uint32_t cp);

// For class QU: the initial (Pi) and final (Pf) quotation marks.
bool is_initial_quote(uint32_t cp);
bool is_final_quote(uint32_t cp);

// Marks, for every code point k of the paragraph, whether a line may break
// before it (allowed[k] = 1) and whether it must (mandatory[k] = 1; always
// allowed too). Entry 0 stays 0. Both arrays must have the length of cps;
// false (and nothing written) when they do not.
[[nodiscard]] bool next_break(base::Span<const uint32_t> cps, base::Span<uint8_t> allowed,
                base::Span<uint8_t> mandatory);

}  // namespace linebreak
