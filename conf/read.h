// Reading a configuration file whole.
#pragma once

#include <string>

#include "base/span.h"

namespace conf {

// The whole content of the file at path. False when it cannot be opened or
// read (missing, no permission, a directory); *out is then empty.
bool read_file(base::Str path, std::string* out);

}  // namespace conf
