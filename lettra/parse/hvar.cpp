#include "lettra/parse/hvar.h"

namespace parse {

Result<Hvar> parse_hvar(Bytes) { return {{}, Error::Not_Found}; }

int32_t hvar_advance_delta(const Hvar&, uint16_t, base::Span<const float>) { return 0; }

}  // namespace parse
