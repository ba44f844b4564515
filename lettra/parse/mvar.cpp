#include "lettra/parse/mvar.h"

namespace parse {

Result<Mvar> parse_mvar(Bytes) { return {{}, Error::Not_Found}; }

}  // namespace parse
