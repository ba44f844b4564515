// What the rig's own files share and tests do not need.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace rig {

// Forks and executes argv with exactly the environment envp ("NAME=value"),
// in a new process group, with the parent-death signal SIGKILL, stdin, stdout
// and stderr on the given descriptors (-1: /dev/null for stdin, inherited for
// the others). Returns the pid, or -1 with *err set when the fork or the
// exec failed.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& envp,
            int in_fd, int out_fd, int err_fd, std::string* err);

// waitpid status as a Child_Result status.
int decode_status(int wstatus);

// Path of a rig program built beside the library (kelta-vpointer, ...).
std::string tool_path(const char* name);

// Sets *err (when not null) and returns false.
bool fail(std::string* err, std::string msg);

}  // namespace rig
