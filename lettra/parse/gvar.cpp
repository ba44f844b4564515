#include "lettra/parse/gvar.h"

namespace parse {

Result<Gvar> parse_gvar(Bytes, Allocator) { return {{}, Error::Not_Found}; }

void gvar_destroy(Gvar& gvar, Allocator a) {
    base::mem_free_array(a, gvar.glyph_offsets);
    gvar = Gvar{};
}

Error apply_glyph_variations(const Gvar&, uint16_t, base::Span<const float>, Outline&) { return Error::None; }

}  // namespace parse
