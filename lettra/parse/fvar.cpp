#include "lettra/parse/fvar.h"

namespace parse {

Result<Fvar> parse_fvar(Bytes, Allocator) { return {{}, Error::Not_Found}; }

void fvar_destroy(Fvar& fvar, Allocator a) {
    base::mem_free_array(a, fvar.axes);
    fvar = Fvar{};
}

}  // namespace parse
