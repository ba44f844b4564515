// Running the oracles from tests: fontTools scripts through Debian's
// python, and the FreeType outline program built beside the tests.
#pragma once

#include <cstdio>
#include <string>

namespace bench {

// Everything a command prints on standard output; ok is false when it could
// not be started or did not exit with status 0.
struct Command_Output {
    std::string text;
    bool ok = false;
};

inline Command_Output run_command(const std::string& cmd) {
    Command_Output out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[1 << 16];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.text.append(buf, n);
    out.ok = pclose(p) == 0;
    return out;
}

inline std::string shell_word(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// A cursor over whitespace-separated integers in oracle output.
struct Numbers {
    const char* p;
    const char* end;
    bool ok = true;

    explicit Numbers(const std::string& s) : p(s.data()), end(s.data() + s.size()) {}
    bool at_end() {
        skip_space();
        return p >= end;
    }
    void skip_space() {
        while (p < end && (*p == ' ' || *p == '\n')) p++;
    }
    // The rest of the current line, as its own cursor.
    Numbers line() {
        while (p < end && *p == ' ') p++;
        const char* start = p;
        while (p < end && *p != '\n') p++;
        Numbers n(start, p);
        if (p < end) p++;
        return n;
    }
    // Decoded by hand: strtol may scan the whole rest of the text (the
    // sanitizers' strict string checks do), which is quadratic here.
    long next() {
        skip_space();
        bool neg = p < end && *p == '-';
        if (neg) p++;
        if (p >= end || *p < '0' || *p > '9') return ok = false, 0;
        long v = 0;
        while (p < end && *p >= '0' && *p <= '9') v = v * 10 + (*p++ - '0');
        return neg ? -v : v;
    }
    bool word(char c) {
        skip_space();
        if (p >= end || *p != c) return false;
        p++;
        return true;
    }

  private:
    Numbers(const char* a, const char* b) : p(a), end(b) {}
};

}  // namespace bench
