#include "lettra/parse/gsub.h"

namespace parse {

Result<Gsub> new_gsub(Bytes data) {
    auto h = read_layout_header(data);
    if (!h.ok()) return {{}, h.err};
    return {Gsub{h.value}, Error::None};
}

}  // namespace parse
