// Bounds and assertion failures of the program's own code.
//
// Contract: a violated bound or assertion writes one line that begins with
// the caller's source location ("file:line:column: ") to standard error and
// aborts. Outside input must never reach these checks; bad input is turned
// into an error value before any index is formed from it.
#pragma once

#include <cstddef>
#include <source_location>

namespace base {

[[noreturn]] void check_fail(const std::source_location& loc, const char* fmt, ...)
    __attribute__((format(printf, 2, 3)));

// ensure(cond): abort with the caller's location when cond is false.
inline void ensure(bool cond, const char* what = "assertion failed",
                   std::source_location loc = std::source_location::current()) {
    if (!cond) check_fail(loc, "%s", what);
}

}  // namespace base
