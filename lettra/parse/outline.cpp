/*
 * Releases both arrays of an outline through the allocator it carries.
 */
#include "lettra/parse/outline.h"

namespace parse {

void outline_destroy(Outline& o) {
    Allocator a = o.alloc;
    base::buf_free(o.points, a);
    base::buf_free(o.contour_ends, a);
    o = Outline{};
    o.alloc = a;
}

}  // namespace parse
