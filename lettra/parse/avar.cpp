#include "lettra/parse/avar.h"

namespace parse {

Result<Avar> parse_avar(Bytes, Allocator) { return {{}, Error::Not_Found}; }

void avar_destroy(Avar& avar, Allocator a) {
    for (base::Span<Avar_Segment>& m : avar.segment_maps) base::mem_free_array(a, m);
    base::mem_free_array(a, avar.segment_maps);
    avar = Avar{};
}

}  // namespace parse
