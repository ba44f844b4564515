// Reading the lines of the Unicode conformance files (code point fields,
// the "÷ 0020 × 0308 ÷" notation of the break tests, the lists of known
// deviations kept beside the tests), and the UTF-8 of code point lists.
#pragma once

#include <cstdint>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "tests/lettra/ucd_dump.h"

inline std::string utf8(const std::vector<uint32_t>& cps) {
    std::string s;
    for (uint32_t cp : cps) {
        char b[4];
        s.append(b, size_t(base::utf8_encode(cp, b)));
    }
    return s;
}

// A field of hexadecimal code points: "0061 0301".
inline std::vector<uint32_t> hex_list(const std::string& field) {
    std::istringstream in(field);
    std::vector<uint32_t> out;
    for (std::string t; in >> t;) out.push_back(uint32_t(std::stoul(t, nullptr, 16)));
    return out;
}

inline std::vector<std::string> fields_of(const std::string& line, char sep = ';') {
    std::vector<std::string> out;
    std::stringstream ss(line);
    for (std::string x; std::getline(ss, x, sep);) out.push_back(x);
    return out;
}

inline std::string trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t\r");
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// A line of a break test: code points, and whether a break (÷) rather than
// no break (×) stands before each of them.
struct Break_Case {
    std::vector<uint32_t> cps;
    std::vector<uint8_t> marks;
};

inline bool parse_break_case(const std::string& line, Break_Case* c) {
    std::istringstream in(line);
    std::string tok;
    bool mark = false;
    c->cps.clear();
    c->marks.clear();
    while (in >> tok) {
        if (tok == "\xC3\x97") mark = false;       // ×
        else if (tok == "\xC3\xB7") mark = true;   // ÷
        else {
            c->cps.push_back(uint32_t(std::stoul(tok, nullptr, 16)));
            c->marks.push_back(uint8_t(mark));
        }
    }
    return !c->cps.empty();
}

// The lines of the build tree's break test file `name`, comments cut off,
// that pass(Break_Case) rejects; the count of lines read, -1 when the file
// is missing.
template <typename F>
int break_test_failures(const char* name, F pass, std::set<std::string>* failing) {
    std::ifstream f(ucd_build_file(name));
    if (!f) return -1;
    int total = 0;
    Break_Case c;
    for (std::string line; std::getline(f, line);) {
        line = trim(line.substr(0, line.find('#')));
        if (line.empty() || !parse_break_case(line, &c)) continue;
        total++;
        if (!pass(c)) failing->insert(line);
    }
    return total;
}

// A source tree file of known deviations, "line<TAB>reason" a line, '#'
// starting a comment line; false when it is missing or a line has no reason.
inline bool read_deviations(const std::string& path, std::map<std::string, std::string>* known) {
    std::ifstream d(path);
    if (!d) return false;
    for (std::string line; std::getline(d, line);) {
        if (line.empty() || line[0] == '#') continue;
        size_t tab = line.find('\t');
        if (tab == std::string::npos) return false;
        (*known)[line.substr(0, tab)] = line.substr(tab + 1);
    }
    return true;
}
