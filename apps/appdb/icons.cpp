#include "apps/appdb/icons.h"

namespace appdb {

// Not wired yet: no theme is searched, so items show letter placeholders.
std::string resolve_icon(base::Str) { return {}; }
std::string rasterize_svg(base::Str, base::Str) { return {}; }
std::string steam_librarycache_icon(base::Str) { return {}; }

}  // namespace appdb
