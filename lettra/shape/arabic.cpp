#include "lettra/shape/arabic.h"

namespace shape {

// Stand-in: every character isolated, nothing substituted.
void arabic_joining_forms(base::Span<const uint32_t>, base::Span<Joining_Form> forms) {
    for (Joining_Form& f : forms) f = Joining_Form::Isol;
}

void arabic_shape(const parse::Gsub&, base::Span<uint16_t>, base::Span<const uint32_t>,
                  base::Allocator) {}

}  // namespace shape
