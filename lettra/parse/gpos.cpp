#include "lettra/parse/gpos.h"

namespace parse {

Result<Gpos> new_gpos(Bytes data) {
    auto h = read_layout_header(data);
    if (!h.ok()) return {{}, h.err};
    return {Gpos{h.value}, Error::None};
}

}  // namespace parse
