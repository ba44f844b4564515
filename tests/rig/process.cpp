// Child processes for the tests: start, collect stdout and stderr without
// ever blocking on a full pipe, wait with deadlines, kill whole groups.
//
// Every child leads its own process group so that a deadline kill also takes
// the grandchildren it started in its group, and carries the parent-death
// signal SIGKILL so that nothing outlives a crashed or killed test.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "tests/rig/rig.h"
#include "tests/rig/rig_internal.h"

extern char** environ;

namespace rig {

namespace {

// After the child has exited, output still arriving through pipes that a
// grandchild inherited is read until the pipes stay quiet this long.
constexpr int DRAIN_QUIET_MS = 50;
// Longest single poll, so that an exit is noticed promptly even when a
// grandchild keeps the pipes open.
constexpr int POLL_SLICE_MS = 20;
// The capacity asked for each output pipe: the limit that unprivileged
// processes get by default (/proc/sys/fs/pipe-max-size).
constexpr int CHILD_PIPE_BYTES = 1 << 20;

std::string name_of(const std::string& assignment) {
    size_t eq = assignment.find('=');
    return eq == std::string::npos ? assignment : assignment.substr(0, eq);
}

void close_fd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// Reads everything available on fd into dst; closes fd at end of file.
// Returns true when something was read.
bool read_some(int& fd, std::string& dst) {
    bool got = false;
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) {
            dst.append(buf, static_cast<size_t>(n));
            got = true;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return got;
        close_fd(fd);  // end of file or a real error
        return got;
    }
}

void try_reap(Child& c, bool block) {
    if (c.pid <= 0 || c.reaped) return;
    int ws = 0;
    pid_t r;
    do {
        r = waitpid(c.pid, &ws, block ? 0 : WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == c.pid) {
        c.reaped = true;
        c.status = decode_status(ws);
    } else if (r < 0) {
        // Not our child any more (reaped elsewhere): treat as gone.
        c.reaped = true;
    }
}

// One round: waits up to timeout_ms for output, reads it, reaps on exit.
// Returns true when output was read.
bool pump(Child& c, int timeout_ms) {
    pollfd fds[2];
    int* owners[2];
    std::string* dsts[2];
    int n = 0;
    if (c.out_fd >= 0) {
        fds[n] = {c.out_fd, POLLIN, 0};
        owners[n] = &c.out_fd;
        dsts[n] = &c.out;
        n++;
    }
    if (c.err_fd >= 0) {
        fds[n] = {c.err_fd, POLLIN, 0};
        owners[n] = &c.err_fd;
        dsts[n] = &c.err;
        n++;
    }
    bool got = false;
    if (n > 0) {
        int r = poll(fds, static_cast<nfds_t>(n), std::max(timeout_ms, 0));
        if (r > 0) {
            for (int i = 0; i < n; i++)
                if (fds[i].revents) got |= read_some(*owners[i], *dsts[i]);
        }
    } else if (!c.reaped && timeout_ms > 0) {
        sleep_ms(std::min(timeout_ms, 5));
    }
    try_reap(c, false);
    return got;
}

// The child has exited: read what its pipes still deliver, then close them.
void drain(Child& c) {
    while (c.out_fd >= 0 || c.err_fd >= 0) {
        if (!pump(c, DRAIN_QUIET_MS)) break;
    }
    close_fd(c.out_fd);
    close_fd(c.err_fd);
}

Child_Result result_of(const Child& c, bool timed_out) {
    Child_Result r;
    r.status = c.status;
    r.timed_out = timed_out;
    r.out = c.out;
    r.err = c.err;
    return r;
}

bool contains(const Child& c, std::string_view needle, Stream s) {
    if (s != Stream::Err && c.out.find(needle) != std::string::npos) return true;
    if (s != Stream::Out && c.err.find(needle) != std::string::npos) return true;
    return false;
}

}  // namespace

bool wait_until(Child& c, const std::function<bool()>& pred, int timeout_ms) {
    int64_t end = now_ms() + timeout_ms;
    for (;;) {
        if (pred()) return true;
        if (now_ms() >= end) return false;
        child_poll(c, 20);
    }
}

int fd_count(pid_t pid) {
    DIR* d = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
    if (!d) return -1;
    int n = 0;
    while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
    return n;
}

int64_t now_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void sleep_ms(int ms) {
    if (ms <= 0) return;
    timespec ts{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) < 0 && errno == EINTR) {
    }
}

bool fail(std::string* err, std::string msg) {
    if (err) *err = std::move(msg);
    return false;
}

int decode_status(int ws) {
    if (WIFEXITED(ws)) return WEXITSTATUS(ws);
    if (WIFSIGNALED(ws)) return 128 + WTERMSIG(ws);
    return -1;
}

std::string tool_path(const char* name) {
    return std::string(RIG_TOOL_DIR) + "/" + name;
}

std::string build_path(std::string_view rel) {
    const char* dir = getenv("KELTA_BUILD_DIR");
    std::string base = dir && *dir ? dir : RIG_BUILD_DIR;
    return base + "/" + std::string(rel);
}

std::vector<std::string> env_build(const std::vector<std::string>& env_set,
                                   const std::vector<std::string>& env_unset) {
    std::vector<std::string> drop;
    for (const std::string& s : env_set) drop.push_back(name_of(s));
    for (const std::string& u : env_unset) drop.push_back(name_of(u));
    std::vector<std::string> env;
    for (char** e = environ; e && *e; e++) {
        std::string entry(*e);
        if (std::find(drop.begin(), drop.end(), name_of(entry)) == drop.end())
            env.push_back(std::move(entry));
    }
    for (const std::string& s : env_set) {
        // A later set of the same name wins over an earlier one.
        std::string n = name_of(s);
        std::erase_if(env, [&](const std::string& x) { return name_of(x) == n; });
        env.push_back(s);
    }
    return env;
}

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& envp,
            int in_fd, int out_fd, int err_fd, std::string* err) {
    if (argv.empty()) {
        fail(err, "spawn: empty argv");
        return -1;
    }
    // Everything the child needs is prepared before the fork.
    std::vector<char*> av, ev;
    for (const std::string& a : argv) av.push_back(const_cast<char*>(a.c_str()));
    av.push_back(nullptr);
    for (const std::string& e : envp) ev.push_back(const_cast<char*>(e.c_str()));
    ev.push_back(nullptr);

    int report[2];  // the child writes its exec errno here; close-on-exec
    if (pipe2(report, O_CLOEXEC) < 0) {
        fail(err, std::string("pipe: ") + strerror(errno));
        return -1;
    }
    int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) {
        fail(err, std::string("fork: ") + strerror(errno));
        close(report[0]);
        close(report[1]);
        if (null_fd >= 0) close(null_fd);
        return -1;
    }
    if (pid == 0) {
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);  // the test died before prctl
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int sig = 1; sig < NSIG; sig++) signal(sig, SIG_DFL);
        int in = in_fd >= 0 ? in_fd : null_fd;
        if (in >= 0) dup2(in, 0);
        if (out_fd >= 0) dup2(out_fd, 1);
        if (err_fd >= 0) dup2(err_fd, 2);
        // Only stdio and the report pipe survive into the program.
        int keep = report[1];
        if (keep > 3) close_range(3, static_cast<unsigned>(keep - 1), 0);
        close_range(static_cast<unsigned>(keep + 1), ~0U, 0);
        execvpe(av[0], av.data(), ev.data());
        int e = errno;
        ssize_t w = write(keep, &e, sizeof e);
        (void)w;
        _exit(127);
    }
    setpgid(pid, pid);  // also here, so that the group exists before any kill
    close(report[1]);
    if (null_fd >= 0) close(null_fd);
    int child_errno = 0;
    ssize_t n;
    do {
        n = read(report[0], &child_errno, sizeof child_errno);
    } while (n < 0 && errno == EINTR);
    close(report[0]);
    if (n == static_cast<ssize_t>(sizeof child_errno)) {
        int ws;
        while (waitpid(pid, &ws, 0) < 0 && errno == EINTR) {
        }
        fail(err, "exec " + argv[0] + ": " + strerror(child_errno));
        return -1;
    }
    return pid;
}

Child child_start(const std::vector<std::string>& argv, const std::vector<std::string>& env_set,
                  const std::vector<std::string>& env_unset, std::string* err, Output_Mode mode) {
    Child c;
    int out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1};
    if (mode == Output_Mode::Capture) {
        if (pipe2(out_pipe, O_CLOEXEC | O_NONBLOCK) < 0) {
            fail(err, std::string("pipe: ") + strerror(errno));
            return c;
        }
        if (pipe2(err_pipe, O_CLOEXEC | O_NONBLOCK) < 0) {
            fail(err, std::string("pipe: ") + strerror(errno));
            close(out_pipe[0]);
            close(out_pipe[1]);
            return c;
        }
        // The child's ends block as usual; O_NONBLOCK belongs to our ends.
        fcntl(out_pipe[1], F_SETFL, 0);
        fcntl(err_pipe[1], F_SETFL, 0);
        // A child writes its output (a protocol log can be long) while the
        // test is busy elsewhere: the largest pipe the system allows keeps
        // it from waiting on a test that reads only now and then. Refused,
        // the pipe keeps its default size.
        for (int* p : {out_pipe, err_pipe}) (void)fcntl(p[1], F_SETPIPE_SZ, CHILD_PIPE_BYTES);
    }
    pid_t pid = spawn(argv, env_build(env_set, env_unset), -1, out_pipe[1], err_pipe[1], err);
    close_fd(out_pipe[1]);
    close_fd(err_pipe[1]);
    if (pid < 0) {
        close_fd(out_pipe[0]);
        close_fd(err_pipe[0]);
        return c;
    }
    c.pid = pid;
    c.out_fd = out_pipe[0];
    c.err_fd = err_pipe[0];
    return c;
}

void child_poll(Child& c, int timeout_ms) {
    if (c.pid <= 0) return;
    pump(c, timeout_ms);
    if (c.reaped) drain(c);
}

bool child_running(Child& c) {
    if (c.pid <= 0 || c.reaped) return false;
    pump(c, 0);
    return !c.reaped;
}

bool child_wait_for_output(Child& c, std::string_view needle, int timeout_ms, Stream stream) {
    int64_t deadline = now_ms() + timeout_ms;
    for (;;) {
        if (contains(c, needle, stream)) return true;
        if (c.pid <= 0) return false;
        if (c.reaped) {
            drain(c);
            return contains(c, needle, stream);
        }
        int64_t left = deadline - now_ms();
        if (left <= 0) return false;
        pump(c, static_cast<int>(std::min<int64_t>(left, POLL_SLICE_MS)));
    }
}

Child_Result child_wait(Child& c, int timeout_ms) {
    if (c.pid <= 0) return result_of(c, false);
    int64_t deadline = now_ms() + timeout_ms;
    bool timed_out = false;
    while (!c.reaped) {
        int64_t left = deadline - now_ms();
        if (left <= 0) {
            timed_out = true;
            kill(-c.pid, SIGKILL);
            kill(c.pid, SIGKILL);
            try_reap(c, true);
            break;
        }
        pump(c, static_cast<int>(std::min<int64_t>(left, POLL_SLICE_MS)));
    }
    drain(c);
    return result_of(c, timed_out);
}

bool child_signal(Child& c, int sig) {
    if (!child_running(c)) return false;
    // The group first, then the leader in case it left its group.
    int r1 = kill(-c.pid, sig);
    int r2 = kill(c.pid, sig);
    return r1 == 0 || r2 == 0;
}

void child_kill(Child& c) {
    if (c.pid > 0 && !c.reaped) {
        kill(-c.pid, SIGKILL);
        kill(c.pid, SIGKILL);
        try_reap(c, true);
    }
    close_fd(c.out_fd);
    close_fd(c.err_fd);
}

Child_Result run_child(const std::vector<std::string>& argv, const std::vector<std::string>& env_set,
                       const std::vector<std::string>& env_unset, int timeout_ms) {
    std::string err;
    Child c = child_start(argv, env_set, env_unset, &err);
    if (c.pid <= 0) {
        Child_Result r;
        r.err = err;
        return r;
    }
    Child_Result r = child_wait(c, timeout_ms);
    child_kill(c);
    return r;
}

}  // namespace rig
