// Recording stand-ins for the outside programs the desktop starts
// (kelta-launch, kelta-terminal, xdg-open): shell scripts placed first on
// PATH that write the arguments they got into a record directory. The
// desktop runs its commands detached and learns nothing back, so a test
// polls for the records with a deadline.
//
// A record is the file <tag>.<pid>: "<count>\n", each argument followed by
// a NUL, then "END\n"; it is renamed into place when complete.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/rig/fixture.h"
#include "tests/rig/rig.h"

namespace stubs {

// The script of a stub with this tag; `then` runs after recording.
inline std::string script(const char* tag, const char* then = "") {
    return std::string("#!/bin/sh\n"
                       "out=\"$KELTA_RECORD_DIR/") + tag + ".$$\"\n"
           "{ printf '%s\\n' \"$#\"; for a in \"$@\"; do printf '%s\\0' \"$a\"; done; printf 'END\\n'; }"
           " > \"$out.part\" && mv \"$out.part\" \"$out\"\n" + then;
}

using rig::list_dir;
using rig::read_file;

// Mode 0644 unless told otherwise.
inline bool write_file(const std::string& path, const std::string& text, mode_t mode = 0644) {
    return rig::write_file(path, text, mode);
}

inline void clear_dir(const std::string& dir) {
    for (const std::string& n : list_dir(dir)) unlink((dir + "/" + n).c_str());
}

// One recorded run of a stub.
struct Record {
    std::string tag;                // "launch", "terminal", "open", ...
    std::vector<std::string> args;
};

// The complete records in dir, by tag.
inline std::vector<Record> records(const std::string& dir) {
    std::vector<Record> out;
    for (const std::string& n : list_dir(dir)) {
        if (n.find(".part") != std::string::npos) continue;
        std::string s = read_file(dir + "/" + n);
        size_t nl = s.find('\n');
        if (nl == std::string::npos || s.size() < 4 || s.compare(s.size() - 4, 4, "END\n") != 0) continue;
        Record r;
        r.tag = n.substr(0, n.find('.'));
        size_t count = std::stoul(s.substr(0, nl));
        size_t at = nl + 1;
        for (size_t i = 0; i < count; i++) {
            size_t z = s.find('\0', at);
            if (z == std::string::npos) break;
            r.args.push_back(s.substr(at, z - at));
            at = z + 1;
        }
        out.push_back(r);
    }
    std::sort(out.begin(), out.end(), [](const Record& a, const Record& b) { return a.tag < b.tag; });
    return out;
}

// Waits until dir holds `want` complete records.
inline std::vector<Record> wait_records(const std::string& dir, size_t want, int timeout_ms = 10000) {
    int64_t end = rig::now_ms() + timeout_ms;
    std::vector<Record> r = records(dir);
    while (r.size() < want && rig::now_ms() < end) {
        rig::sleep_ms(10);
        r = records(dir);
    }
    return r;
}

// The cells of a layout file's "name = col row" lines, by name; comments and
// "_" settings are left out.
inline std::map<std::string, std::pair<int64_t, int64_t>> layout_cells(const std::string& text) {
    std::map<std::string, std::pair<int64_t, int64_t>> m;
    size_t at = 0;
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        if (nl == std::string::npos) nl = text.size();
        std::string line = text.substr(at, nl - at);
        at = nl + 1;
        size_t eq = line.rfind(" = ");
        long long c, r;
        if (eq != std::string::npos && line[0] != '#' && line[0] != '_' &&
            sscanf(line.c_str() + eq + 3, "%lld %lld", &c, &r) == 2)
            m[line.substr(0, eq)] = {c, r};
    }
    return m;
}

// A bin directory with the launcher, terminal and opener stubs, and the
// directory their records go to.
struct Stub_Dir {
    std::string bin;  // goes first on PATH
    std::string rec;  // KELTA_RECORD_DIR
    bool make(const std::string& root) {
        bin = root + "/bin";
        rec = root + "/rec";
        if (mkdir(bin.c_str(), 0755) != 0 || mkdir(rec.c_str(), 0755) != 0) return false;
        // The launcher records, then runs the command as a launcher would
        // (so a terminal entry reaches kelta-terminal).
        return write_file(bin + "/kelta-launch", script("launch", "exec /bin/sh -c \"$1\" >/dev/null\n"), 0755) &&
               write_file(bin + "/kelta-terminal", script("terminal"), 0755) &&
               write_file(bin + "/xdg-open", script("open"), 0755);
    }
};

}  // namespace stubs
