#include "lettra/parse/cpal.h"

namespace parse {

Result<Cpal> new_cpal(Bytes) { return {{}, Error::Not_Found}; }

uint32_t cpal_lookup(const Cpal&, uint16_t) { return 0; }

}  // namespace parse
