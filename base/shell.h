// Quoting of texts that go into commands run through "/bin/sh -c": the one
// place that knows how a text becomes a single-quoted shell word.
#pragma once

#include "base/arena.h"
#include "base/span.h"

namespace base {

// The text with every single quote written as '\'' so that it can stand
// between single quotes; bytes are kept as they are. The text itself when it
// has no single quote, else a copy in the arena (empty when that fails).
Str sh_quote(Str text, Arena& arena = g_scratch);

// The text as one whole single-quoted shell word, quotes included: decoded
// as UTF-8, each single quote written as '\'', every other character written
// again in UTF-8, so that a byte that does not decode becomes U+FFFD (copy in
// the arena; empty when that fails).
Str sq(Str text, Arena& arena = g_scratch);

}  // namespace base
