#include "apps/appdb/appdb.h"

namespace appdb {

// Not wired yet: no application directory is read.
void build() {}

}  // namespace appdb
