// Application entries: the .desktop files of the application directories.
#pragma once

namespace appdb {

// Scans the application directories and builds the index.
void build();

}  // namespace appdb
