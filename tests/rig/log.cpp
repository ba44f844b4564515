// Reading the children's logs: the probes print one line per event, and
// WAYLAND_DEBUG names every protocol object by its id.
#include <sstream>

#include "tests/rig/rig.h"

namespace rig {

std::vector<std::string> split_lines(const std::string& s) {
    std::vector<std::string> out;
    std::stringstream ss(s);
    std::string line;
    while (std::getline(ss, line)) out.push_back(line);
    return out;
}

std::string id_after(const std::string& line, const std::string& needle) {
    size_t at = line.find(needle);
    if (at == std::string::npos) return "";
    at += needle.size();
    size_t end = at;
    while (end < line.size() && line[end] >= '0' && line[end] <= '9') end++;
    return line.substr(at, end - at);
}

}  // namespace rig
