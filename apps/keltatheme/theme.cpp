#include "apps/keltatheme/theme.h"

namespace keltatheme {

// Not wired yet: the settings file is not read and the record stays zero.
Theme load() { return Theme{}; }

}  // namespace keltatheme
