// kelta-headless: the rig's headless sway for a person at a terminal. Starts
// sway with the two test outputs, prints the environment a client needs,
// runs the given shell commands inside it, and takes a screenshot of every
// output every few seconds until SIGINT, SIGTERM or SIGHUP; then stops the
// commands and sway.
//
//   kelta-headless [--shots DIR] [--interval SECONDS] [--config LINE]...
//                  [--cmd 'SHELL COMMAND']...
//
// Screenshots go to DIR/OUTPUT.png, each replaced whole when renewed.
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/rig/rig.h"

namespace {

constexpr int STOP_DEADLINE_MS = 5000;

struct Command {
    std::string text;     // the shell command
    rig::Child child;
    bool reported = false; // its exit was printed
};

[[noreturn]] void usage(const char* msg) {
    fprintf(stderr, "kelta-headless: %s\n"
                    "usage: kelta-headless [--shots DIR] [--interval SECONDS] [--config LINE]..."
                    " [--cmd 'SHELL COMMAND']...\n", msg);
    exit(2);
}

void take_shots(const rig::Sway& s, const std::string& dir, int interval, bool* announced) {
    std::vector<rig::Output_Info> outs;
    std::string err;
    if (!rig::sway_outputs(s, &outs, &err)) {
        fprintf(stderr, "kelta-headless: %s\n", err.c_str());
        return;
    }
    for (const rig::Output_Info& o : outs) {
        if (!o.active) continue;
        std::string final_path = dir + "/" + o.name + ".png";
        std::string part = final_path + ".part";
        if (!rig::grim_shot_file(s, o.name.c_str(), part, &err)) {
            fprintf(stderr, "kelta-headless: %s\n", err.c_str());
            continue;
        }
        if (rename(part.c_str(), final_path.c_str()) != 0) {
            fprintf(stderr, "kelta-headless: rename %s: %s\n", part.c_str(), strerror(errno));
            continue;
        }
        if (!*announced)
            printf("kelta-headless: screenshot of %s in %s, renewed every %d s\n", o.name.c_str(),
                   final_path.c_str(), interval);
    }
    *announced = true;
    fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    std::string shots_dir, config;
    int interval = 3;
    std::vector<Command> cmds;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (i + 1 >= argc) usage(("missing value for " + a).c_str());
        std::string v = argv[++i];
        if (a == "--shots") shots_dir = v;
        else if (a == "--interval") interval = std::max(1, atoi(v.c_str()));
        else if (a == "--config") config += v + "\n";
        else if (a == "--cmd") cmds.push_back(Command{v, {}, false});
        else usage(("unknown option " + a).c_str());
    }
    if (!shots_dir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(shots_dir, ec);
        if (ec) usage(("cannot create " + shots_dir).c_str());
        shots_dir = std::filesystem::absolute(shots_dir, ec).string();
    }

    // The signals are taken synchronously so that teardown always runs. A
    // shell ignores SIGINT in background jobs; an ignored signal would never
    // be seen, so the defaults come back first.
    sigset_t stop;
    sigemptyset(&stop);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        signal(sig, SIG_DFL);
        sigaddset(&stop, sig);
    }
    sigprocmask(SIG_BLOCK, &stop, nullptr);

    rig::Sway sway;
    std::string err;
    int64_t t0 = rig::now_ms();
    if (!rig::sway_start(sway, &err, config)) {
        fprintf(stderr, "kelta-headless: %s\n", err.c_str());
        return 1;
    }
    printf("kelta-headless: headless sway is up in %lld ms, outputs HEADLESS-1 1280x720 at 0,0 "
           "and HEADLESS-2 1024x768 at 1280,0\n",
           static_cast<long long>(rig::now_ms() - t0));
    printf("kelta-headless: sway log: %s\n", sway.log_path.c_str());
    printf("kelta-headless: clients of this sway need:\n");
    for (const std::string& e : rig::sway_env(sway)) printf("export %s\n", e.c_str());
    fflush(stdout);

    for (Command& c : cmds) {
        c.child = rig::child_start({"/bin/sh", "-c", c.text}, rig::sway_env(sway),
                                   {"WAYLAND_SOCKET", "DISPLAY"}, &err, rig::Output_Mode::Inherit);
        if (c.child.pid <= 0) {
            fprintf(stderr, "kelta-headless: cannot start %s: %s\n", c.text.c_str(), err.c_str());
            c.reported = true;
        } else {
            printf("kelta-headless: started [%d] %s\n", static_cast<int>(c.child.pid),
                   c.text.c_str());
        }
    }
    fflush(stdout);

    bool announced = false;
    int64_t next_shot = rig::now_ms() + 1000;  // give the clients a moment
    for (;;) {
        timespec wait{0, 200 * 1000000L};
        int sig = sigtimedwait(&stop, nullptr, &wait);
        if (sig > 0) break;
        if (!rig::sway_alive(sway)) {
            std::string log = rig::sway_log(sway);
            if (log.size() > 4000) log = log.substr(log.size() - 4000);
            fprintf(stderr, "kelta-headless: sway has exited; its log ends:\n%s\n", log.c_str());
            break;
        }
        for (Command& c : cmds) {
            if (c.reported || rig::child_running(c.child)) continue;
            c.reported = true;
            printf("kelta-headless: [%d] ended with status %d: %s\n",
                   static_cast<int>(c.child.pid), c.child.status, c.text.c_str());
            fflush(stdout);
        }
        if (!shots_dir.empty() && rig::now_ms() >= next_shot) {
            take_shots(sway, shots_dir, interval, &announced);
            next_shot = rig::now_ms() + interval * 1000;
        }
    }

    printf("kelta-headless: stopping\n");
    fflush(stdout);
    for (Command& c : cmds) rig::child_signal(c.child, SIGTERM);
    for (Command& c : cmds) {
        rig::child_wait(c.child, STOP_DEADLINE_MS);
        rig::child_kill(c.child);
    }
    rig::sway_stop(sway);
    return 0;
}
