// The renderer on headless sway: the scene program and the desktop as
// child processes (stdout, the swapchain it chose, grim pixels, driver
// failures, validation layers), the frame cycle in this process with a
// patched dispatch table on a real swapchain, and standalone mode on SDL.
#include <gtest/gtest.h>
#include <signal.h>
#include <wayland-client.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>
#include <vulkan/vulkan.h>

#include "base/arena.h"
#include "tests/rig/rig.h"
#include "tests/rig/rig_gtest.h"
#include "tests/vitral/layer_scene.h"
#include "tests/vitral/scene_checks.h"
#include "vitral/draw.h"
#include "vitral/gpu_choice.h"
#include "vitral/renderer.h"
#include "vitral/vk.h"
#include "wl/wayland.h"

// The desktops these tests start work in a HOME of their own.
static ::testing::Environment* const g_home = ::testing::AddGlobalTestEnvironment(new rig::Private_Home);

namespace {

using rig::build_path;
using vitral::test::near;
using vitral::test::VALIDATION;

std::string scene_path() { return build_path("tests/vitral/vitral-gpu-scene"); }

// Splits at newlines without an empty entry for the final one: "a\nb\n" gives {"a", "b"}, and an
// empty string gives no lines at all. A blank line in the middle is kept, so a size of 1 means
// that exactly one line was printed.
std::vector<std::string> lines_of(const std::string& s) {
    std::vector<std::string> out;
    size_t a = 0;
    while (a < s.size()) {
        size_t b = s.find('\n', a);
        // Text after the last newline still counts as a line; a then becomes s.size() + 1 and ends
        // the loop.
        if (b == std::string::npos) b = s.size();
        out.push_back(s.substr(a, b - a));
        a = b + 1;
    }
    return out;
}

// Takes the first list by value, so the caller's list stays as it was and the result has the extra
// entries after it.
std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class Gpu_Scene : public rig::Sway_Test {};

std::string px_str(rig::Pixel p) {
    return "(" + std::to_string(p.r) + "," + std::to_string(p.g) + "," + std::to_string(p.b) + "," +
           std::to_string(p.a) + ")";
}

// The scene program's picture as grim sees it: every pixel the scene's
// formulas fix, over sway's own background.
TEST_F(Gpu_Scene, Draws_The_Known_Scene_The_Right_Way_Up) {
    std::string err;
    rig::Child_Scope c{rig::child_start({scene_path(), "--frames", "10", "--hold", "--output",
                                         "HEADLESS-1"},
                                        rig::sway_env(sway), {}, &err)};
    ASSERT_TRUE(rig::child_running(c.child)) << err;
    // The shot has to wait for the ready line, or grim could capture the output before the scene
    // is on it. The program stays up until the SIGTERM below.
    ASSERT_TRUE(rig::child_wait_for_output(c.child, "vitral-gpu-scene: ready", 20000))
        << c.child.err;
    rig::Image img;
    ASSERT_TRUE(rig::grim_shot(sway, "HEADLESS-1", img, &err)) << err;
    ASSERT_EQ(img.w, 1280);
    ASSERT_EQ(img.h, 720);
    // The background is measured, not assumed, so the blended and the empty probes hold for
    // whatever colour sway paints.
    rig::Pixel bgp = rig::image_pixel(img, 900, 500);  // nothing of ours there
    struct { float r, g, b; } bg{(float)bgp.r, (float)bgp.g, (float)bgp.b};
    // Premultiplied "over" in bytes: src is a fraction that already contains its alpha, dst is a
    // byte. With white_half and half, a background byte of 100 gives 187.5 + 100 * (1 - 0.502),
    // about 237.3.
    auto over = [&](float src, float a, float dst) { return src * 255 + dst * (1 - a); };
    struct Probe {
        int x, y;
        float r, g, b;  // expected bytes
        const char* what;
    };
    // The alpha is stored linearly, 128 of 255, but the premultiplied colour 0.5 passes through
    // the sRGB encoding of the swapchain and arrives as 187.5. Using one value for both would make
    // the expected blend too dark.
    const float half = 128 / 255.0f, white_half = 187.5f / 255.0f;  // sRGB(0.5)
    // Opposite corners of the red and blue blocks pin both position and extent. The empty probes
    // catch a flipped picture: upside down, the red block would cover 2,717 and the blue one
    // 1277,2.
    const Probe probes[] = {
        {2, 2, 255, 0, 0, "red block at the top left"},
        {99, 59, 255, 0, 0, "its bottom-right pixel"},
        {1278, 718, 0, 0, 255, "blue block at the bottom right"},
        {1200, 670, 0, 0, 255, "its top-left pixel"},
        {260, 140, over(white_half, half, bg.r), over(white_half, half, bg.g),
         over(white_half, half, bg.b), "50% white, premultiplied over the background"},
        {480, 150, 89.9f, 218.8f, 149.1f, "green panel (sRGB of 0.1, 0.7, 0.3)"},
        {620, 120, 255, 255, 0, "yellow square inside its clip"},
        {650, 120, bg.r, bg.g, bg.b, "yellow square cut by its clip"},
        {590, 90, bg.r, bg.g, bg.b, "outside the clip above-left"},
        {2, 717, bg.r, bg.g, bg.b, "bottom left is empty"},
        {1277, 2, bg.r, bg.g, bg.b, "top right is empty"},
    };
    for (const Probe& p : probes) {
        rig::Pixel got = rig::image_pixel(img, p.x, p.y);
        EXPECT_TRUE(near(got.r, p.r) && near(got.g, p.g) && near(got.b, p.b))
            << p.what << " at " << p.x << "," << p.y << ": got " << px_str(got) << ", want ("
            << p.r << "," << p.g << "," << p.b << ")";
    }
    // The panel's rounded corner shows the shadow over the background, not green.
    rig::Pixel corner = rig::image_pixel(img, 401, 101);
    // The panel's own green byte is about 219, so a value below 150 can't be the panel's fill.
    EXPECT_LT(corner.g, 150) << px_str(corner);

    // Exit status 0 together with the shut-down line shows that the signal led to an orderly end
    // and did not simply kill the process.
    rig::child_signal(c.child, SIGTERM);
    rig::Child_Result r = rig::child_wait(c.child, 10000);
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> out = lines_of(r.out);
    ASSERT_EQ(out.size(), 1u) << r.out;
    // rfind with a start of 0 can match only at index 0, which makes this a starts-with test; the
    // rest of the line may vary.
    EXPECT_EQ(out[0].rfind("vitral: gpu llvmpipe", 0), 0u) << out[0];
    EXPECT_NE(r.err.find("vitral-gpu-scene: shut down"), std::string::npos) << r.err;
}

TEST_F(Gpu_Scene, Swapchain_Choice_On_Sway) {
    // The three cases are the variable absent, set but empty, and set to 1. An entry without '='
    // goes into the list of variables to remove from the child's environment, so a value inherited
    // from the caller can't leak into the first case.
    for (const char* uncap : {"VITRAL_BENCH_UNCAP", "VITRAL_BENCH_UNCAP=", "VITRAL_BENCH_UNCAP=1"}) {
        std::vector<std::string> set = rig::sway_env(sway), unset;
        if (std::string(uncap).find('=') != std::string::npos) set.push_back(uncap);
        else unset.push_back(uncap);
        rig::Child_Result r = rig::run_child({scene_path(), "--frames", "3"}, set, unset, 30000);
        EXPECT_EQ(r.status, 0) << r.err;
        // lavapipe offers no IMMEDIATE: uncapped is FIFO as well.
        EXPECT_NE(r.err.find("swapchain B8G8R8A8_SRGB FIFO PRE_MULTIPLIED images 5 extent 1280x720"),
                  std::string::npos)
            << uncap << ": " << r.err;
    }
}

TEST_F(Gpu_Scene, Validation_Is_Silent_Over_Frames_Resizes_And_Shut_Down) {
    std::string err;
    rig::Child_Scope c{rig::child_start({scene_path(), "--frames", "300", "--resizes", "3",
                                         "--output", "HEADLESS-1"},
                                        with(rig::sway_env(sway), VALIDATION), {}, &err)};
    ASSERT_TRUE(rig::child_running(c.child)) << err;
    const char* sizes[3] = {"1024x768", "800x600", "1280x720"};
    // The two processes move in step: the resolution changes only after frame 50, 100 and 150, and
    // the next round starts only once the program has reported the new size. Without that second
    // wait two changes could merge into one resize, and a "resized" line would be missing.
    for (int i = 0; i < 3; i++) {
        std::string progress = "vitral-gpu-scene: frame " + std::to_string(50 * (i + 1));
        ASSERT_TRUE(rig::child_wait_for_output(c.child, progress, 60000)) << c.child.err;
        ASSERT_EQ(rig::swaymsg(sway, {"output", "HEADLESS-1", "resolution", sizes[i]}), 0);
        ASSERT_TRUE(rig::child_wait_for_output(c.child, std::string("resized ") + sizes[i], 20000))
            << c.child.err;
    }
    rig::Child_Result r = rig::child_wait(c.child, 120000);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("300 frames"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("shut down"), std::string::npos) << r.err;
    // The layers write their messages to standard output.
    std::vector<std::string> out = lines_of(r.out);
    ASSERT_EQ(out.size(), 1u) << r.out.substr(0, 4000);
    EXPECT_EQ(out[0].rfind("vitral: gpu llvmpipe", 0), 0u);
    EXPECT_EQ(r.err.find("Validation"), std::string::npos) << r.err.substr(0, 4000);
}

// The same run with a deliberate hazard shows that synchronisation
// validation is really on.
TEST_F(Gpu_Scene, Validation_Reports_A_Deliberate_Hazard) {
    // The hazard is reported, not fatal: the program still has to exit 0, and the message is
    // looked for on standard output, the stream that the silent run above requires to hold a
    // single line.
    rig::Child_Result r = rig::run_child({scene_path(), "--frames", "3", "--hazard"},
                                         with(rig::sway_env(sway), VALIDATION), {}, 60000);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("SYNC-HAZARD-WRITE-AFTER-WRITE"), std::string::npos) << r.out;
}

// The desktop itself: its one line on stdout, and the failure lines of a
// driver that is missing or finds no device here.
class Gpu_Desktop : public rig::Sway_Test {};

TEST_F(Gpu_Desktop, Prints_One_Gpu_Line) {
    std::string err;
    rig::Child_Scope c{rig::child_start({build_path("apps/kelta-desktop")}, rig::sway_env(sway), {},
                                        &err)};
    ASSERT_TRUE(rig::child_running(c.child)) << err;
    // This waits on standard output because the gpu line goes there, while the scene program's
    // progress lines are read from standard error.
    ASSERT_TRUE(rig::child_wait_for_output(c.child, "vitral: gpu", 20000, rig::Stream::Out))
        << c.child.err;
    rig::child_poll(c.child, 1500);  // room for anything else it might print
    std::vector<std::string> out = lines_of(c.child.out);
    ASSERT_EQ(out.size(), 1u) << c.child.out;
    EXPECT_EQ(out[0].rfind("vitral: gpu llvmpipe", 0), 0u) << out[0];
}

TEST_F(Gpu_Desktop, Driver_Failure_Lines) {
    struct Row {
        const char* driver_files;
        const char* first_line;
    };
    // VK_DRIVER_FILES makes the loader use only the named manifest. A path that doesn't exist
    // leaves no driver, so creating the instance fails; a driver that loads but finds no hardware
    // gets as far as listing devices. The last two rows therefore need their manifests installed
    // and no matching GPU in the machine.
    const Row rows[] = {
        {"/nonexistent/kelta_icd.json", "vitral: CreateInstance: ERROR_INCOMPATIBLE_DRIVER"},
        {"/usr/share/vulkan/icd.d/radeon_icd.x86_64.json", "vitral: no Vulkan-capable GPUs"},
        {"/usr/share/vulkan/icd.d/intel_icd.x86_64.json", "vitral: no Vulkan-capable GPUs"},
    };
    for (const Row& row : rows) {
        std::vector<std::string> env = rig::sway_env(sway);
        env.push_back(std::string("VK_DRIVER_FILES=") + row.driver_files);
        rig::Child_Result r = rig::run_child({build_path("apps/kelta-desktop")}, env, {}, 30000);
        EXPECT_EQ(r.status, 1) << row.driver_files << ": " << r.err;
        // The whole of standard error is compared, so one additional line from the loader or the
        // toolkit fails the row.
        EXPECT_EQ(r.err, std::string(row.first_line) + "\nkelta-desktop: renderer_init failed\n")
            << row.driver_files;
        EXPECT_EQ(r.out, "") << row.driver_files;
    }
}

// Standalone mode: SDL supplies the loader entry point, the instance
// extensions and the surface.
class Gpu_Standalone : public rig::Sway_Test {};

TEST_F(Gpu_Standalone, Sdl_Window_Smoke) {
    std::vector<std::string> env = rig::sway_env(sway);
    // Names the backend outright; otherwise SDL could pick another one that the environment makes
    // available, and the window would not be on this sway.
    env.push_back("SDL_VIDEODRIVER=wayland");
    rig::Child_Result r =
        rig::run_child({build_path("tests/vitral/vitral-gpu-sdl"), "--frames", "30"}, env, {}, 60000);
    EXPECT_EQ(r.status, 0) << r.err;
    // The program counts a frame only when frame_begin accepted it, so 30 here means 30 frames
    // drawn, not 30 turns of its loop.
    EXPECT_NE(r.err.find("vitral-gpu-sdl: 30 frames"), std::string::npos) << r.err;
    std::vector<std::string> out = lines_of(r.out);
    ASSERT_EQ(out.size(), 1u) << r.out;
    EXPECT_EQ(out[0].rfind("vitral: gpu llvmpipe", 0), 0u);
}

// ---- frame cycle on sway ----------------------------------------------------
// The frame cycle in this process, on a layer surface of a sway started
// for the test suite, with calls counted and results injected.

using namespace vitral;

// The replacement functions below are plain C entry points with no room for a context pointer, so
// their counters and scripted results are globals. SetUp resets them for each test.
int g_swapchains_created = 0;
int g_presents = 0;
std::vector<VkResult> g_acquire_results;  // returned (front first) instead of acquiring
VkResult g_present_result = VK_SUCCESS;   // returned after the real presentation
// How many of the next submissions that carry a fence are to fail.
int g_submits_to_fail = 0;

VKAPI_ATTR VkResult VKAPI_CALL count_create_swapchain(VkDevice d, const VkSwapchainCreateInfoKHR* ci,
                                                      const VkAllocationCallbacks* a,
                                                      VkSwapchainKHR* s) {
    // Counted before the real call, so an attempt that fails counts too.
    g_swapchains_created++;
    return g_vk_real.vkCreateSwapchainKHR(d, ci, a, s);
}

VKAPI_ATTR VkResult VKAPI_CALL scripted_acquire(VkDevice d, VkSwapchainKHR s, uint64_t timeout,
                                                VkSemaphore sem, VkFence f, uint32_t* index) {
    // A scripted result replaces the whole call: no image is acquired, the semaphore is not
    // signalled and *index is not written. Each call uses up one entry, so two entries fail two
    // acquisitions and the third is real again.
    if (!g_acquire_results.empty()) {
        VkResult res = g_acquire_results.front();
        g_acquire_results.erase(g_acquire_results.begin());
        return res;
    }
    return g_vk_real.vkAcquireNextImageKHR(d, s, timeout, sem, f, index);
}

VKAPI_ATTR VkResult VKAPI_CALL counted_present(VkQueue q, const VkPresentInfoKHR* pi) {
    g_presents++;
    // The real presentation runs first, so the image does go back to the swapchain even when the
    // test reports a failure. The injected result replaces only a success; a real error is passed
    // on as it is.
    VkResult res = g_vk_real.vkQueuePresentKHR(q, pi);
    return res == VK_SUCCESS ? g_present_result : res;
}

VKAPI_ATTR VkResult VKAPI_CALL failing_submit(VkQueue q, uint32_t n, const VkSubmitInfo* si,
                                              VkFence fence) {
    // Only submissions with a fence are eligible; one without a fence passes through and does not
    // use up the count. A failed one never reaches the driver, so its fence will not be signalled
    // and its semaphores are neither waited on nor signalled.
    if (fence != VK_NULL_HANDLE && g_submits_to_fail > 0) {
        g_submits_to_fail--;
        return VK_ERROR_OUT_OF_HOST_MEMORY;
    }
    return g_vk_real.vkQueueSubmit(q, n, si, fence);
}

// Shut-down order: every release call, by name, in the order made.
std::vector<std::string> g_calls;

// Defines rec_<name>, which logs the name without its vk prefix and then makes the real call, so
// that objects are really released. The parameter and argument lists come in their own
// parentheses, which keeps their commas inside one macro argument. Returning a void expression is
// legal C++, so one form serves both return types.
#define REC(name, ret, params, args)                            \
    VKAPI_ATTR ret VKAPI_CALL rec_##name params {               \
        g_calls.push_back(#name);                               \
        return g_vk_real.vk##name args;                         \
    }
REC(DeviceWaitIdle, VkResult, (VkDevice d), (d))
REC(DestroyDescriptorPool, void, (VkDevice d, VkDescriptorPool o, const VkAllocationCallbacks* a), (d, o, a))
REC(DestroyBuffer, void, (VkDevice d, VkBuffer o, const VkAllocationCallbacks* a), (d, o, a))
REC(FreeMemory, void, (VkDevice d, VkDeviceMemory o, const VkAllocationCallbacks* a), (d, o, a))
REC(FreeDescriptorSets, VkResult, (VkDevice d, VkDescriptorPool p, uint32_t n, const VkDescriptorSet* s), (d, p, n, s))
REC(DestroySemaphore, void, (VkDevice d, VkSemaphore o, const VkAllocationCallbacks* a), (d, o, a))
REC(DestroyFence, void, (VkDevice d, VkFence o, const VkAllocationCallbacks* a), (d, o, a))
REC(DestroyCommandPool, void, (VkDevice d, VkCommandPool o, const VkAllocationCallbacks* a), (d, o, a))
REC(DestroyImageView, void, (VkDevice d, VkImageView o, const VkAllocationCallbacks* a), (d, o, a))
REC(DestroyImage, void, (VkDevice d, VkImage o, const VkAllocationCallbacks* a), (d, o, a))
REC(DestroySwapchainKHR, void, (VkDevice d, VkSwapchainKHR o, const VkAllocationCallbacks* a), (d, o, a))
REC(DestroySurfaceKHR, void, (VkInstance i, VkSurfaceKHR o, const VkAllocationCallbacks* a), (i, o, a))
REC(DestroySampler, void, (VkDevice d, VkSampler o, const VkAllocationCallbacks* a), (d, o, a))
REC(DestroyDescriptorSetLayout, void, (VkDevice d, VkDescriptorSetLayout o, const VkAllocationCallbacks* a), (d, o, a))
REC(DestroyPipeline, void, (VkDevice d, VkPipeline o, const VkAllocationCallbacks* a), (d, o, a))
REC(DestroyPipelineLayout, void, (VkDevice d, VkPipelineLayout o, const VkAllocationCallbacks* a), (d, o, a))
REC(DestroyShaderModule, void, (VkDevice d, VkShaderModule o, const VkAllocationCallbacks* a), (d, o, a))
REC(DestroyDevice, void, (VkDevice d, const VkAllocationCallbacks* a), (d, a))
REC(DestroyInstance, void, (VkInstance i, const VkAllocationCallbacks* a), (i, a))
#undef REC

class Gpu_Cycle : public ::testing::Test {
protected:
    // One sway and one Wayland connection serve the whole suite, while the renderer is made anew
    // for each test. A test that changes the output must therefore put it back for those that
    // follow.
    static rig::Sway s_sway;
    // Becomes true only after every step of the suite's set-up has worked. An early return there
    // does not stop the tests from running, so SetUp checks this flag and fails each one with
    // s_err.
    static bool s_ready;
    static std::string s_err;

    static void SetUpTestSuite() {
        if (!rig::sway_start(s_sway, &s_err)) return;
        // The Wayland client lives in this process, so what a child would get as its environment
        // is set here, before wl::init connects. The split is at the first '=', so a value may
        // contain more of them: "A=b=c" sets A to "b=c".
        for (const std::string& kv : rig::sway_env(s_sway)) {
            size_t eq = kv.find('=');
            setenv(kv.substr(0, eq).c_str(), kv.substr(eq + 1).c_str(), 1);
        }
        if (!wl::init()) {
            s_err = "wl::init failed";
            return;
        }
        if (!wl::create_desktop("vitral-cycle", "HEADLESS-1")) {
            s_err = "create_desktop failed";
            return;
        }
        s_ready = true;
    }
    static void TearDownTestSuite() {
        // The display is still null if set-up failed before connecting. The client disconnects
        // before its compositor is stopped.
        if (wl::display) wl_display_disconnect(wl::display);
        wl::display = nullptr;
        rig::sway_stop(s_sway);
    }

    void SetUp() override {
        ASSERT_TRUE(s_ready) << s_err;
        w = test::layer_window();
        testing::internal::CaptureStdout();  // the gpu line
        ASSERT_TRUE(renderer_init(&r, &w));
        testing::internal::GetCapturedStdout();
        // Counting starts after renderer_init, which has already made a swapchain, so
        // g_swapchains_created counts re-creations only. The table is patched here for the same
        // reason.
        g_swapchains_created = g_presents = 0;
        g_acquire_results.clear();
        g_present_result = VK_SUCCESS;
        g_submits_to_fail = 0;
        g_vk.vkCreateSwapchainKHR = count_create_swapchain;
        g_vk.vkAcquireNextImageKHR = scripted_acquire;
        g_vk.vkQueuePresentKHR = counted_present;
        g_vk.vkQueueSubmit = failing_submit;
    }
    void TearDown() override {
        // This also runs after the shut-down test, which has destroyed the renderer itself, so
        // renderer_destroy has to accept a second call.
        renderer_destroy(&r);
        base::arena_reset(base::g_scratch);
        // One test sets this variable, and the process environment would carry it into the next
        // test's renderer_init.
        unsetenv("VITRAL_BENCH_UNCAP");
    }

    // One frame with a quad; false when frame begin skipped it.
    bool frame() {
        // True means only that frame_begin accepted the frame. It is also returned when frame_end
        // holds an unchanged frame back or its submission fails, which is why the tests check
        // g_presents as well.
        if (!frame_begin(&r, &w)) return false;
        draw_rect(&r, {10, 10}, {50, 50}, {1, 0, 0, 1}, 8);
        frame_end(&r);
        wl_display_flush(wl::display);
        return true;
    }

    Renderer r;
    Window w;
};

rig::Sway Gpu_Cycle::s_sway;
bool Gpu_Cycle::s_ready = false;
std::string Gpu_Cycle::s_err;

// A host that draws its first frame without the retained image and skips
// unchanged frames: the same frame again is held, not presented; a changed
// one is drawn in full into the new retained image; the same again is held.
TEST_F(Gpu_Cycle, A_Direct_First_Frame_Is_Not_Presented_Again) {
    // Both switches are set after renderer_init but before the first frame, the one that
    // first_frame_direct concerns.
    r.skip_unchanged = true;
    r.first_frame_direct = true;
    ASSERT_TRUE(frame());
    EXPECT_EQ(r.cur->retained_image, VK_NULL_HANDLE);
    EXPECT_EQ(g_presents, 1);
    ASSERT_TRUE(frame());
    EXPECT_EQ(g_presents, 1);
    EXPECT_EQ(r.cur->frames_unchanged, 1u);
    // Same rectangle, with only the colour changed from red to blue, so a comparison that looked
    // at geometry alone would wrongly hold this frame.
    auto changed = [&] {
        if (!frame_begin(&r, &w)) return false;
        draw_rect(&r, {10, 10}, {50, 50}, {0, 0, 1, 1}, 8);
        frame_end(&r);
        wl_display_flush(wl::display);
        return true;
    };
    ASSERT_TRUE(changed());
    EXPECT_EQ(g_presents, 2);
    EXPECT_NE(r.cur->retained_image, VK_NULL_HANDLE);
    // The retained image has just been created and holds nothing to build on, so a partial redraw
    // would leave the rest of it undefined.
    EXPECT_EQ(r.cur->retain.mode, Frame_Mode::Full);
    ASSERT_TRUE(changed());
    EXPECT_EQ(g_presents, 2);
    // Two of the four frames were held, the second and the fourth, and the two others were
    // presented.
    EXPECT_EQ(r.cur->frames_unchanged, 2u);
}

TEST_F(Gpu_Cycle, The_Swapchain_Sway_Gives) {
    Window_Target* t = r.cur;
    EXPECT_EQ(t->swap_format, VK_FORMAT_B8G8R8A8_SRGB);
    EXPECT_EQ(r.present_mode, VK_PRESENT_MODE_FIFO_KHR);
    EXPECT_EQ(t->swap_images.len, 5u);
    EXPECT_EQ(t->swap_views.len, t->swap_images.len);
    // There is one render-finished semaphore for each image, not for each frame slot: presentation
    // may still be waiting on it until that image is acquired again.
    EXPECT_EQ(t->render_finished.len, t->swap_images.len);
    EXPECT_EQ(t->swap_extent.width, 1280u);
    EXPECT_EQ(t->swap_extent.height, 720u);
    VkSurfaceCapabilitiesKHR caps{};
    ASSERT_EQ(g_vk.vkGetPhysicalDeviceSurfaceCapabilitiesKHR(r.phys_device, t->surface, &caps),
              VK_SUCCESS);
    // This value means that the surface takes its size from the swapchain, so the 1280x720 above
    // came from the window's size_px.
    EXPECT_EQ(caps.currentExtent.width, 0xFFFFFFFFu);  // Wayland leaves the size to us
    EXPECT_EQ(choose_composite_alpha(caps.supportedCompositeAlpha),
              VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR);
    setenv("VITRAL_BENCH_UNCAP", "1", 1);
    ASSERT_TRUE(vk_recreate_swapchain(&r, &w));
    EXPECT_EQ(r.present_mode, VK_PRESENT_MODE_FIFO_KHR);  // no IMMEDIATE offered
    EXPECT_TRUE(frame());
}

TEST_F(Gpu_Cycle, Out_Of_Date_With_Zero_Size_Skips_Without_Recreating) {
    ASSERT_TRUE(frame());
    // One result for each of the two skipped frames. The first meets a height of 0, for which no
    // swapchain can be made; the second meets the restored height and causes the single
    // re-creation. The list is then empty and acquisition is real again.
    g_acquire_results = {VK_ERROR_OUT_OF_DATE_KHR, VK_ERROR_OUT_OF_DATE_KHR};
    w.size_px[1] = 0;
    uint64_t frames = r.cur->frame;
    EXPECT_FALSE(frame());
    EXPECT_EQ(g_swapchains_created, 0);
    // A skipped frame must not advance the frame counter.
    EXPECT_EQ(r.cur->frame, frames);
    w.size_px[1] = wl::height;
    EXPECT_FALSE(frame());  // re-created, and this frame is still skipped
    EXPECT_EQ(g_swapchains_created, 1);
    EXPECT_EQ(r.cur->frame, frames);
    int presents = g_presents;
    EXPECT_TRUE(frame());
    EXPECT_TRUE(frame());
    EXPECT_EQ(g_presents, presents + 2);
    EXPECT_EQ(g_swapchains_created, 1);
}

TEST_F(Gpu_Cycle, A_Failed_Submit_Neither_Hangs_Nor_Presents) {
    ASSERT_TRUE(frame());
    int presents = g_presents;
    // Fails the next frame's submission. Its fence will never be signalled, so a later wait on
    // that slot would hang if the renderer treated the frame as submitted; presenting would
    // likewise wait on a semaphore that nothing signals.
    g_submits_to_fail = 1;
    testing::internal::CaptureStderr();
    // Still true, because the failure comes in frame_end, after the frame was accepted.
    ASSERT_TRUE(frame());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "vitral: QueueSubmit: ERROR_OUT_OF_HOST_MEMORY\n");
    EXPECT_EQ(g_presents, presents);
    // The abandoned image goes with the swapchain, re-created before the
    // next acquisition; every slot then runs again.
    for (int i = 0; i < 4; i++) EXPECT_TRUE(frame());
    // Four frames take each of the two slots round twice, and a single re-creation has to be
    // enough for all of them.
    EXPECT_EQ(g_swapchains_created, 1);
    EXPECT_EQ(g_presents, presents + 4);
}

TEST_F(Gpu_Cycle, Suboptimal_Or_Out_Of_Date_Present_Is_Taken_Silently) {
    for (VkResult res : {VK_SUBOPTIMAL_KHR, VK_ERROR_OUT_OF_DATE_KHR}) {
        // Two frames for each result: the second shows that the first one's result neither stops
        // the next frame nor triggers a rebuild.
        g_present_result = res;
        testing::internal::CaptureStderr();
        EXPECT_TRUE(frame());
        EXPECT_TRUE(frame());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
    EXPECT_EQ(g_swapchains_created, 0);  // only an out-of-date acquisition re-creates
}

TEST_F(Gpu_Cycle, Other_Present_And_Acquire_Failures_Print_Their_Line) {
    g_present_result = VK_ERROR_SURFACE_LOST_KHR;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(frame());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "vitral: QueuePresentKHR: ERROR_SURFACE_LOST_KHR\n");
    g_present_result = VK_SUCCESS;
    g_acquire_results = {VK_ERROR_DEVICE_LOST};
    uint64_t frames = r.cur->frame;
    testing::internal::CaptureStderr();
    // The acquisition fails after the wait for the slot's fence. Had the fence been reset before
    // that, nothing would signal it again and the next frame would wait for ever.
    EXPECT_FALSE(frame());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "vitral: AcquireNextImageKHR: ERROR_DEVICE_LOST\n");
    EXPECT_EQ(r.cur->frame, frames);
    EXPECT_TRUE(frame());  // the slot's fence stayed signalled
    EXPECT_EQ(r.cur->frame, frames + 1);
}

TEST_F(Gpu_Cycle, Resize_Recreates_For_The_New_Size) {
    ASSERT_TRUE(frame());
    ASSERT_EQ(rig::swaymsg(s_sway, {"output", "HEADLESS-1", "resolution", "1024x768"}), 0);
    // The new size arrives as a Wayland event some time after swaymsg returns. Each roundtrip
    // dispatches pending events, and the deadline turns a size that never arrives into a failed
    // assertion instead of a hang.
    int64_t deadline = rig::now_ms() + 10000;
    while (wl::width != 1024 && rig::now_ms() < deadline) wl_display_roundtrip(wl::display);
    ASSERT_EQ(wl::width, 1024u);
    // The window does not follow wl::width by itself; the new size has to be copied in before the
    // swapchain is rebuilt from it.
    w.size_px[0] = w.size_logical[0] = wl::width;
    w.size_px[1] = w.size_logical[1] = wl::height;
    ASSERT_TRUE(vk_recreate_swapchain(&r, &w));
    EXPECT_EQ(r.cur->swap_extent.width, 1024u);
    EXPECT_EQ(r.cur->swap_extent.height, 768u);
    EXPECT_EQ(r.cur->render_finished.len, r.cur->swap_images.len);
    EXPECT_TRUE(frame());
    EXPECT_TRUE(frame());
    // Puts the shared output back. The wait after it matters as much, because the next SetUp takes
    // its window size from wl::width and would otherwise start with the old one.
    ASSERT_EQ(rig::swaymsg(s_sway, {"output", "HEADLESS-1", "resolution", "1280x720"}), 0);
    deadline = rig::now_ms() + 10000;
    while (wl::width != 1280 && rig::now_ms() < deadline) wl_display_roundtrip(wl::display);
}


TEST_F(Gpu_Cycle, Shut_Down_Releases_In_Order) {
    ASSERT_TRUE(frame());
    // The same frame again would only be copied from the retained image.
    retain_invalidate(&r.cur->retain);
    ASSERT_TRUE(frame());  // both slots have their buffers
    ASSERT_NE(r.cur->retained_image, VK_NULL_HANDLE);
    // Read now, since the target is gone once the renderer is destroyed.
    uint32_t n = r.cur->swap_images.len;
    g_calls.clear();
// Points the table entry at its recorder. This is done after the frames and just before the
// destruction, so the log holds shut-down calls only; a release function without a hook would not
// show up in it.
#define HOOK(name) g_vk.vk##name = rec_##name;
    HOOK(DeviceWaitIdle) HOOK(DestroyDescriptorPool) HOOK(DestroyBuffer) HOOK(FreeMemory)
    HOOK(FreeDescriptorSets) HOOK(DestroySemaphore) HOOK(DestroyFence) HOOK(DestroyCommandPool)
    HOOK(DestroyImageView) HOOK(DestroyImage) HOOK(DestroySwapchainKHR) HOOK(DestroySurfaceKHR)
    HOOK(DestroySampler) HOOK(DestroyDescriptorSetLayout) HOOK(DestroyPipeline)
    HOOK(DestroyPipelineLayout) HOOK(DestroyShaderModule) HOOK(DestroyDevice) HOOK(DestroyInstance)
#undef HOOK
    renderer_destroy(&r);
    // The wait for the device comes first because nothing the GPU may still be using can be
    // destroyed.
    std::vector<std::string> want = {"DeviceWaitIdle", "DestroyDescriptorPool"};  // image cache
    // Each of the two slots owns two buffers with their memory, which makes eight entries. The
    // second frame above was needed for the second slot to have its pair.
    for (int slot = 0; slot < 2; slot++)
        for (const char* c : {"DestroyBuffer", "FreeMemory", "DestroyBuffer", "FreeMemory"}) want.push_back(c);
    for (const char* c : {"FreeDescriptorSets", "DestroySemaphore", "DestroyFence", "DestroySemaphore",
                          "DestroyFence"})
        want.push_back(c);
    // One for each swapchain image, so their number follows n and is not fixed at five.
    for (uint32_t i = 0; i < n; i++) want.push_back("DestroySemaphore");  // render finished
    want.push_back("DestroyCommandPool");
    // The retained image goes with the swapchain whose size it has.
    for (const char* c : {"DestroyImageView", "DestroyImage", "FreeMemory"}) want.push_back(c);
    // Only the views are destroyed for the swapchain's images; the images belong to the swapchain
    // and go with it, so no DestroyImage appears for them.
    for (uint32_t i = 0; i < n; i++) want.push_back("DestroyImageView");
    // Children go before parents: the swapchain before its surface, every device object before the
    // device, and the instance last.
    for (const char* c : {"DestroySwapchainKHR", "DestroySurfaceKHR",
                          // the pipeline
                          "DestroySampler", "DestroyDescriptorPool", "DestroyDescriptorSetLayout",
                          "DestroyPipeline", "DestroyPipelineLayout", "DestroyShaderModule",
                          "DestroyShaderModule",
                          // the glyph-atlas texture
                          "DestroyImageView", "DestroyImage", "FreeMemory",
                          "DestroyCommandPool", "DestroyDevice", "DestroyInstance"})
        want.push_back(c);
    // The full lists are compared, so a missing, repeated or moved release fails. With five images
    // there are 44 entries.
    EXPECT_EQ(g_calls, want);
}

}  // namespace
