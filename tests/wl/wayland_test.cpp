// The wl bridge and the platform library's registry and output table,
// against the fake compositor (for what sway cannot be made to do) and real
// headless sway.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>

#include "tests/rig/rig.h"

static std::string probe() { return std::string(getenv("KELTA_BUILD_DIR")) + "/tests/wl/bridge_probe"; }

struct Probe_Run {
    rig::Child_Result r;
    std::string log;  // the fake's request log
};

static Probe_Run run_probe(const std::vector<std::string>& fake_opts,
                           const std::vector<std::string>& probe_args = {}) {
    Probe_Run p;
    rig::Fake_Scope f;
    std::string err;
    if (!rig::fake_start(f.fake, fake_opts, &err)) {
        p.r.err = "fake did not start: " + err;
        return p;
    }
    std::vector<std::string> argv = {probe()};
    argv.insert(argv.end(), probe_args.begin(), probe_args.end());
    p.r = rig::run_child(argv, rig::fake_env(f.fake), {"WAYLAND_DEBUG"}, 20000);
    p.log = rig::fake_log(f.fake);
    return p;
}

static bool has(const std::string& s, const std::string& needle) { return s.find(needle) != std::string::npos; }

// The lines of text that start with prefix, in order.
static std::string lines_with(const std::string& text, const std::string& prefix) {
    std::string out;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start + 1);
        if (line.rfind(prefix, 0) == 0) out += line;
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    return out;
}

TEST(Bridge, KeepsTheLastNonZeroSizePerDimension) {
    struct Case {
        const char* configures;
        const char* want_resizes;  // the sizes the application slot receives
        const char* want_final;
    };
    const Case cases[] = {
        {"0x0", "resize 0 0\n", "final 0 0\n"},
        {"1920x1080,1920x0", "resize 1920 1080\nresize 1920 1080\n", "final 1920 1080\n"},
        {"800x600,0x500", "resize 800 600\nresize 800 500\n", "final 800 500\n"},
    };
    for (const Case& c : cases) {
        Probe_Run p = run_probe({"--configure", c.configures}, {"-", "300"});
        EXPECT_EQ(p.r.status, 0) << c.configures << "\n" << p.r.out << p.r.err;
        EXPECT_EQ(lines_with(p.r.out, "resize "), c.want_resizes) << c.configures;
        EXPECT_EQ(lines_with(p.r.out, "final "), c.want_final) << c.configures;
        EXPECT_TRUE(has(p.r.out, "create_desktop 1")) << p.r.out;
        // Every configure was acknowledged before the slot ran.
        EXPECT_TRUE(has(p.log, "ack_configure")) << p.log;
    }
}

TEST(Bridge, BindsAtTheVersionsItSupports) {
    Probe_Run p = run_probe({"--compositor-version", "6", "--ddm-version", "2", "--output-version", "3"});
    EXPECT_TRUE(has(p.r.out, "bound wl_compositor 4\n")) << p.r.out;
    EXPECT_TRUE(has(p.r.out, "bound wl_data_device_manager 2\n")) << p.r.out;
    EXPECT_TRUE(has(p.r.out, "bound wl_shm 1\n")) << p.r.out;
    EXPECT_TRUE(has(p.r.out, "bound zwlr_layer_shell_v1 1\n")) << p.r.out;
    EXPECT_TRUE(has(p.r.out, "bound wl_seat 1\n")) << p.r.out;
    // An output below version 4 never sends its name: recorded, nameless.
    EXPECT_TRUE(has(p.log, "bind wl_output 3")) << p.log;
    EXPECT_TRUE(has(p.r.out, "outputs 1 \n")) << p.r.out;
}

TEST(Bridge, MissingGlobalsFailInitOnlyForCompositorAndLayerShell) {
    Probe_Run no_ls = run_probe({"--no-layer-shell"});
    EXPECT_TRUE(has(no_ls.r.out, "init 0")) << no_ls.r.out;
    Probe_Run rest = run_probe({"--no-seat", "--no-shm", "--no-ddm"});
    EXPECT_TRUE(has(rest.r.out, "init 1")) << rest.r.out;
    EXPECT_TRUE(has(rest.r.out, "create_desktop 1")) << rest.r.out;
}

TEST(Bridge, LateOutputNameIsFoundByTheRetries) {
    // Start-up makes two round trips, then the lookup retries five times:
    // a name withheld for six round trips arrives with the last retry, one
    // withheld for seven is never seen.
    Probe_Run last = run_probe({"--output-name", "LATE-1", "--output-name-after-syncs", "6"}, {"LATE-1"});
    EXPECT_TRUE(has(last.r.out, "create_desktop 1")) << last.r.out << last.log;
    EXPECT_TRUE(has(last.log, "get_layer_surface output=LATE-1")) << last.log;
    Probe_Run never = run_probe({"--output-name", "LATE-1", "--output-name-after-syncs", "7"}, {"LATE-1"});
    EXPECT_TRUE(has(never.r.out, "create_desktop 0")) << never.r.out;
    EXPECT_FALSE(has(never.log, "get_layer_surface")) << never.log;
}

TEST(Outputs, NamesAreCutAndDuplicatesResolveToTheFirstBound) {
    std::string long_name(80, 'N');
    Probe_Run cut = run_probe({"--output-name", long_name}, {long_name});
    EXPECT_TRUE(has(cut.r.out, "outputs 1 " + long_name.substr(0, 63) + "\n")) << cut.r.out;
    EXPECT_TRUE(has(cut.r.out, "create_desktop 0")) << cut.r.out;  // the full name is not found
    Probe_Run found63 = run_probe({"--output-name", long_name}, {long_name.substr(0, 63)});
    EXPECT_TRUE(has(found63.r.out, "create_desktop 1")) << found63.r.out;

    // Three outputs with one name: the surface goes to the first one bound,
    // as the client's own trace shows.
    rig::Fake_Scope f;
    std::string err;
    ASSERT_TRUE(rig::fake_start(f.fake, {"--output-name", "SAME", "--output-name", "SAME", "--output-name", "SAME"}, &err)) << err;
    std::vector<std::string> env = rig::fake_env(f.fake);
    env.push_back("WAYLAND_DEBUG=1");
    rig::Child_Result dup = rig::run_child({probe(), "SAME"}, env, {}, 20000);
    EXPECT_TRUE(has(dup.out, "outputs 3 SAME,SAME,SAME")) << dup.out;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(dup.err, m, std::regex(R"(bind\(\d+, "wl_output", \d+, new id \[unknown\]@(\d+)\))"))) << dup.err;
    EXPECT_TRUE(has(dup.err, ", wl_output@" + m[1].str() + ", 1, \"kelta-desktop\")")) << dup.err;
}

TEST(Outputs, SeventeenthOutputIsBoundButNotRecorded) {
    rig::Sway_Scope s;
    std::string err;
    ASSERT_TRUE(rig::sway_start(s.sway, &err)) << err;
    std::vector<std::string> created;
    for (int i = 0; i < 15; i++) {
        std::string name;
        ASSERT_TRUE(rig::sway_create_output(s.sway, &name, &err)) << err;
        created.push_back(name);
    }
    std::vector<rig::Output_Info> outs;
    ASSERT_TRUE(rig::sway_outputs(s.sway, &outs, &err)) << err;
    ASSERT_EQ(outs.size(), 17u);
    rig::Child_Result found = rig::run_child({probe(), created[13]}, rig::sway_env(s.sway), {}, 20000);
    EXPECT_TRUE(has(found.out, "outputs 16 ")) << found.out;
    EXPECT_TRUE(has(found.out, "create_desktop 1")) << found.out;
    rig::Child_Result beyond = rig::run_child({probe(), created[14]}, rig::sway_env(s.sway), {}, 20000);
    EXPECT_TRUE(has(beyond.out, "create_desktop 0")) << beyond.out;
}
