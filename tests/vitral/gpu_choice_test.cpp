// The renderer's choice rules over hand-made descriptions: the GPU pick,
// the device extensions, the swapchain's format, extent, image count,
// present mode and composite alpha, buffer growth, and the names of Vulkan
// values (checked against the installed Vulkan header).
#include <gtest/gtest.h>

#include <fstream>
#include <map>
// With the sanitizers at -O2, GCC 12 reports std::function members inside
// <regex> as maybe uninitialized, a false positive in library code.
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "vitral/gpu_choice.h"
#include "vitral/pipeline.h"
#include "vitral/vk.h"

namespace vitral {
namespace {

// Feeds hand-made descriptions to the renderer's selection functions and compares the answers, so
// no GPU or window is needed. Most cases are rows of a table holding the input and the expected
// result, and the order of the input matters because ties and fallbacks go to the earlier entry.
// Small builders fill in the Vulkan structures and leave other fields zero. The printed names of
// result codes are checked against the installed header instead of a list kept here.
constexpr VkQueueFlags GFX = VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_TRANSFER_BIT;
// Stands for a family that cannot draw, even when it can present.
constexpr VkQueueFlags COMPUTE = VK_QUEUE_COMPUTE_BIT;
constexpr uint32_t V13 = VK_API_VERSION_1_3;
constexpr auto INTEGRATED = VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU;
constexpr auto DISCRETE = VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU;
constexpr auto CPU = VK_PHYSICAL_DEVICE_TYPE_CPU;

// The position in each array is the family index. In LATER_FAMILY, 0 draws but cannot present, 1
// presents but cannot draw, and 2 does both, so 2 is the expected answer.
const Gpu_Queue_Family PRESENTS[] = {{GFX, true}};
const Gpu_Queue_Family NO_PRESENT[] = {{GFX, false}};
const Gpu_Queue_Family LATER_FAMILY[] = {{GFX, false}, {COMPUTE, true}, {GFX, true}};
const Gpu_Queue_Family PRESENT_NO_GFX[] = {{COMPUTE, true}};

// The descriptions refer to the family arrays above, which outlive every test. The text in what is
// for readers only, as test names are built from the row index.
struct Pick_Case {
    const char* what;
    std::vector<Gpu_Desc> gpus;
    int32_t device;               // expected choice, -1 for none
    uint32_t family;              // its family
    std::vector<uint32_t> lines;  // devices announced, in order
};

class Gpu_Pick : public ::testing::TestWithParam<Pick_Case> {};

TEST_P(Gpu_Pick, Chooses_And_Announces) {
    const Pick_Case& c = GetParam();
    // One slot more than there are devices, so the buffer is not empty even for the row without
    // devices. The filler 99 matches no device index and would show up if the count were too high.
    std::vector<uint32_t> announced(c.gpus.size() + 1, 99);
    size_t n = 0;
    Gpu_Choice got = gpu_pick(base::Span<const Gpu_Desc>(c.gpus.data(), c.gpus.size()),
                              base::Span<uint32_t>(announced.data(), announced.size()), &n);
    EXPECT_EQ(got.device, c.device);
    // With no device chosen the family has no meaning, so it is not compared.
    if (c.device >= 0) {
        EXPECT_EQ(got.family, c.family);
    }
    // Cuts off the unused filler, leaving just the entries the pick reported as written.
    announced.resize(n);
    EXPECT_EQ(announced, c.lines);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Gpu_Pick,
    ::testing::Values(
        Pick_Case{"integrated then discrete: two lines, discrete used",
                  {{"igpu", INTEGRATED, V13, true, PRESENTS}, {"dgpu", DISCRETE, V13, true, PRESENTS}},
                  1, 0, {0, 1}},
        Pick_Case{"discrete then integrated: one line",
                  {{"dgpu", DISCRETE, V13, true, PRESENTS}, {"igpu", INTEGRATED, V13, true, PRESENTS}},
                  0, 0, {0}},
        Pick_Case{"two discrete GPUs: the first, one line",
                  {{"a", DISCRETE, V13, true, PRESENTS}, {"b", DISCRETE, V13, true, PRESENTS}},
                  0, 0, {0}},
        Pick_Case{"two CPU devices: equal scores keep the first",
                  {{"llvmpipe", CPU, V13, true, PRESENTS}, {"other", CPU, V13, true, PRESENTS}},
                  0, 0, {0}},
        Pick_Case{"discrete without a presenting graphics family is skipped",
                  {{"dgpu", DISCRETE, V13, true, NO_PRESENT}, {"igpu", INTEGRATED, V13, true, PRESENTS}},
                  1, 0, {1}},
        Pick_Case{"a later family of the same device with both is taken",
                  {{"dgpu", DISCRETE, V13, true, LATER_FAMILY}}, 0, 2, {0}},
        Pick_Case{"presenting without graphics does not qualify",
                  {{"odd", DISCRETE, V13, true, PRESENT_NO_GFX}}, -1, 0, {}},
        Pick_Case{"a device below Vulkan 1.3 is skipped",
                  {{"old", DISCRETE, VK_API_VERSION_1_2, true, PRESENTS},
                   {"igpu", INTEGRATED, V13, true, PRESENTS}},
                  1, 0, {1}},
        Pick_Case{"a device without dynamic rendering is skipped",
                  {{"nodr", DISCRETE, V13, false, PRESENTS}}, -1, 0, {}},
        Pick_Case{"no devices", {}, -1, 0, {}}),
    [](const ::testing::TestParamInfo<Pick_Case>& i) { return "case" + std::to_string(i.index); });

TEST(Gpu_Pick_Rules, Scores_And_Versions) {
    EXPECT_EQ(gpu_score(DISCRETE), 1001);
    EXPECT_EQ(gpu_score(INTEGRATED), 1);
    EXPECT_EQ(gpu_score(CPU), 1);
    // A high patch number does not make up for the minor version: 1.2.999 is still below 1.3.
    // These descriptions have no queue families, yet the later two pass, so families are not part
    // of this test and are judged separately in the pick.
    EXPECT_FALSE(gpu_usable({"", CPU, VK_MAKE_API_VERSION(0, 1, 2, 999), true, {}}));
    EXPECT_TRUE(gpu_usable({"", CPU, VK_MAKE_API_VERSION(0, 1, 3, 0), true, {}}));
    EXPECT_TRUE(gpu_usable({"", CPU, VK_MAKE_API_VERSION(0, 1, 4, 0), true, {}}));
}

// snprintf cuts a long name to the fixed array and always ends it with a zero, so the result is a
// valid extension name field.
VkExtensionProperties ext(const char* name) {
    VkExtensionProperties e{};
    snprintf(e.extensionName, sizeof e.extensionName, "%s", name);
    return e;
}

// The three dma-buf extensions are enabled together or not at all, and the foreign-queue extension
// is added only on top of a full set. Offering two of the three plus foreign therefore leaves just
// the swapchain.
TEST(Gpu_Device_Exts, Dmabuf_Only_When_All_Three) {
    struct Row {
        std::vector<const char*> offered;
        std::vector<std::string> enabled;
        bool dmabuf_ok, foreign;
    };
    // The enabled names come out in a fixed order whatever the order offered, so the lists are
    // compared position by position. The first row offers nothing and still expects the swapchain
    // extension, which is requested without being looked up.
    const Row rows[] = {
        {{}, {"VK_KHR_swapchain"}, false, false},
        // Two of three plus foreign: nothing but the swapchain.
        {{"VK_KHR_external_memory_fd", "VK_EXT_external_memory_dma_buf", "VK_EXT_queue_family_foreign"},
         {"VK_KHR_swapchain"}, false, false},
        {{"VK_EXT_image_drm_format_modifier", "VK_EXT_external_memory_dma_buf", "VK_KHR_external_memory_fd"},
         {"VK_KHR_swapchain", "VK_KHR_external_memory_fd", "VK_EXT_external_memory_dma_buf",
          "VK_EXT_image_drm_format_modifier"},
         true, false},
        {{"VK_EXT_queue_family_foreign", "VK_EXT_image_drm_format_modifier",
          "VK_EXT_external_memory_dma_buf", "VK_KHR_external_memory_fd"},
         {"VK_KHR_swapchain", "VK_KHR_external_memory_fd", "VK_EXT_external_memory_dma_buf",
          "VK_EXT_image_drm_format_modifier", "VK_EXT_queue_family_foreign"},
         true, true},
        // Names compare exactly.
        {{"vk_khr_external_memory_fd", "VK_EXT_external_memory_dma_buf", "VK_EXT_image_drm_format_modifier"},
         {"VK_KHR_swapchain"}, false, false},
    };
    for (const Row& row : rows) {
        std::vector<VkExtensionProperties> offered;
        for (const char* n : row.offered) offered.push_back(ext(n));
        Device_Ext_Choice c = choose_device_exts(
            base::Span<const VkExtensionProperties>(offered.data(), offered.size()), true);
        // Copied into std::string so that the comparison is by text and not by pointer.
        std::vector<std::string> got(c.names, c.names + c.count);
        EXPECT_EQ(got, row.enabled);
        EXPECT_EQ(c.dmabuf_ok, row.dmabuf_ok);
        EXPECT_EQ(c.dmabuf_foreign, row.foreign);
    }
    // With false as the second argument the swapchain is left out, and no offers means nothing
    // else is added.
    Device_Ext_Choice headless = choose_device_exts({}, false);
    EXPECT_EQ(headless.count, 0u);
}

TEST(Gpu_Swapchain_Choice, Format) {
    const VkSurfaceFormatKHR unorm{VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR};
    const VkSurfaceFormatKHR srgb{VK_FORMAT_B8G8R8A8_SRGB, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR};
    const VkSurfaceFormatKHR srgb_other_space{VK_FORMAT_B8G8R8A8_SRGB,
                                              VK_COLOR_SPACE_DISPLAY_P3_NONLINEAR_EXT};
    const VkSurfaceFormatKHR rgba{VK_FORMAT_R8G8B8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR};
    VkSurfaceFormatKHR out{};
    const VkSurfaceFormatKHR both[] = {unorm, srgb};
    // The sRGB format is taken although it is listed second: preference goes before order.
    ASSERT_TRUE(choose_surface_format(both, &out));
    EXPECT_EQ(out.format, VK_FORMAT_B8G8R8A8_SRGB);
    const VkSurfaceFormatKHR none_srgb[] = {rgba, unorm};
    // Without the preferred format the first entry wins, here the RGBA one.
    ASSERT_TRUE(choose_surface_format(none_srgb, &out));
    EXPECT_EQ(out.format, VK_FORMAT_R8G8B8A8_UNORM);
    const VkSurfaceFormatKHR wrong_space[] = {srgb_other_space, unorm};
    // The match is on the format alone; the colour space is whatever came with that entry, so both
    // must be taken from the same one.
    ASSERT_TRUE(choose_surface_format(wrong_space, &out));
    EXPECT_EQ(out.format, VK_FORMAT_B8G8R8A8_SRGB);
    EXPECT_EQ(out.colorSpace, VK_COLOR_SPACE_DISPLAY_P3_NONLINEAR_EXT);
    // No format at all: creation must fail rather than read a missing entry.
    EXPECT_FALSE(choose_surface_format({}, &out));
}

// A maximum image count of 0, the default here, is how Vulkan says there is no upper limit.
VkSurfaceCapabilitiesKHR caps(uint32_t cur_w, uint32_t cur_h, uint32_t min_w, uint32_t min_h,
                              uint32_t max_w, uint32_t max_h, uint32_t min_n = 2, uint32_t max_n = 0) {
    VkSurfaceCapabilitiesKHR c{};
    c.currentExtent = {cur_w, cur_h};
    c.minImageExtent = {min_w, min_h};
    c.maxImageExtent = {max_w, max_h};
    c.minImageCount = min_n;
    c.maxImageCount = max_n;
    return c;
}

TEST(Gpu_Swapchain_Choice, Extent) {
    struct Row {
        VkSurfaceCapabilitiesKHR caps;
        uint32_t size[2];
        uint32_t w, h;
    };
    // In Vulkan this value as the current extent means the surface has no size of its own and the
    // swapchain decides it.
    const uint32_t ANY = 0xFFFFFFFFu;
    const Row rows[] = {
        {caps(800, 600, 1, 1, 4096, 4096), {1280, 720}, 800, 600},   // the surface decides
        {caps(ANY, ANY, 1, 1, 16384, 16384), {1280, 720}, 1280, 720},
        {caps(ANY, ANY, 64, 32, 2000, 1000), {10, 5000}, 64, 1000},  // clamped per axis
        {caps(ANY, ANY, 64, 32, 2000, 1000), {5000, 10}, 2000, 32},
        {caps(ANY, ANY, 1, 1, 16384, 16384), {0, 0}, 1, 1},
        {caps(ANY, ANY, 100, 100, 50, 50), {70, 70}, 100, 100},      // min above max: min
    };
    for (const Row& r : rows) {
        // For {10, 5000} within 64 to 2000 by 32 to 1000, the width rises to 64 and the height
        // drops to 1000. A fixed current extent skips the clamping, as the 800 x 600 row shows.
        VkExtent2D e = choose_extent(r.caps, r.size);
        EXPECT_EQ(e.width, r.w);
        EXPECT_EQ(e.height, r.h);
    }
}

// One image more than the minimum, held to the maximum when there is one: 2 gives 3, while a
// minimum and maximum of 3 stay at 3.
TEST(Gpu_Swapchain_Choice, Image_Count) {
    EXPECT_EQ(choose_image_count(caps(1, 1, 1, 1, 1, 1, 2, 0)), 3u);  // no limit
    EXPECT_EQ(choose_image_count(caps(1, 1, 1, 1, 1, 1, 3, 3)), 3u);
    EXPECT_EQ(choose_image_count(caps(1, 1, 1, 1, 1, 1, 4, 0)), 5u);  // lavapipe on Wayland
    EXPECT_EQ(choose_image_count(caps(1, 1, 1, 1, 1, 1, 2, 8)), 3u);
}

TEST(Gpu_Swapchain_Choice, Present_Mode) {
    const VkPresentModeKHR fifo_only[] = {VK_PRESENT_MODE_FIFO_KHR};
    const VkPresentModeKHR all[] = {VK_PRESENT_MODE_MAILBOX_KHR, VK_PRESENT_MODE_FIFO_KHR,
                                    VK_PRESENT_MODE_IMMEDIATE_KHR};
    const VkPresentModeKHR lavapipe[] = {VK_PRESENT_MODE_MAILBOX_KHR, VK_PRESENT_MODE_FIFO_KHR};
    EXPECT_FALSE(bench_uncap_from_env(nullptr));
    EXPECT_FALSE(bench_uncap_from_env(""));
    EXPECT_TRUE(bench_uncap_from_env("1"));
    EXPECT_TRUE(bench_uncap_from_env("0"));  // any non-empty value
    // An empty variable counts as unset, so the frame rate stays capped by FIFO even though faster
    // modes are offered.
    EXPECT_EQ(choose_present_mode(all, bench_uncap_from_env(""), false), VK_PRESENT_MODE_FIFO_KHR);
    EXPECT_EQ(choose_present_mode(all, true, false), VK_PRESENT_MODE_IMMEDIATE_KHR);
    EXPECT_EQ(choose_present_mode(fifo_only, true, false), VK_PRESENT_MODE_FIFO_KHR);
    // Uncapping asks for IMMEDIATE only. Where that is missing the answer is FIFO, and MAILBOX is
    // not used as a substitute.
    EXPECT_EQ(choose_present_mode(lavapipe, true, false), VK_PRESENT_MODE_FIFO_KHR);
    EXPECT_EQ(choose_present_mode(all, false, true), VK_PRESENT_MODE_MAILBOX_KHR);
    EXPECT_EQ(choose_present_mode(fifo_only, false, true), VK_PRESENT_MODE_FIFO_KHR);
    // When both flags are set, IMMEDIATE goes before MAILBOX.
    EXPECT_EQ(choose_present_mode(all, true, true), VK_PRESENT_MODE_IMMEDIATE_KHR);
    // FIFO is returned even for an empty list, since Vulkan requires every presentable surface to
    // support it.
    EXPECT_EQ(choose_present_mode({}, false, false), VK_PRESENT_MODE_FIFO_KHR);
}

// The cases fix the order of preference: post-multiplied, then inherit, then pre-multiplied, and
// opaque last. Opaque is also the answer when no bit is set.
TEST(Gpu_Swapchain_Choice, Composite_Alpha) {
    const auto OP = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR, PRE = VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR,
               POST = VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR, INH = VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR;
    EXPECT_EQ(choose_composite_alpha(OP | PRE), PRE);
    EXPECT_EQ(choose_composite_alpha(OP | PRE | POST | INH), POST);
    EXPECT_EQ(choose_composite_alpha(OP | PRE | INH), INH);
    EXPECT_EQ(choose_composite_alpha(OP), OP);
    EXPECT_EQ(choose_composite_alpha(0), OP);
}

// Results are the smallest power of two not below the request, so an exact power such as 65,536
// stays as it is and one byte more doubles it.
TEST(Gpu_Buffer_Growth, Powers_Of_Two) {
    EXPECT_EQ(grow_pow2(56000), 65536u);  // 1,000 vertices
    EXPECT_EQ(grow_pow2(6000), 8192u);    // 1,500 indices
    EXPECT_EQ(grow_pow2(65536), 65536u);
    EXPECT_EQ(grow_pow2(65537), 131072u);
    EXPECT_EQ(grow_pow2(1), 1u);
    // Zero still gives 1, so a zero result is left to mean failure.
    EXPECT_EQ(grow_pow2(0), 1u);
    // The next power would be 2 to the 64, which does not fit in 64 bits, so 0 reports the
    // overflow.
    EXPECT_EQ(grow_pow2((1ull << 63) + 1), 0u);
}

TEST(Gpu_Memory_Types, First_Fit_In_Index_Order) {
    VkPhysicalDeviceMemoryProperties mp{};
    // Only mask bits 0 to 2 stand for real types. The last search asks for no flags at all, which
    // any type would satisfy, so only the type count can make it fail.
    mp.memoryTypeCount = 3;
    mp.memoryTypes[0].propertyFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
    mp.memoryTypes[1].propertyFlags = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT |
                                      VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    mp.memoryTypes[2].propertyFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT |
                                      VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT |
                                      VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    const VkMemoryPropertyFlags HV = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT |
                                     VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    uint32_t i = 99;
    // Types 1 and 2 both fit and the lower index wins. In the next search the mask 0b101 leaves
    // out type 1, so type 2 is taken.
    EXPECT_TRUE(mem_type_search(mp, 0b111, HV, &i));
    EXPECT_EQ(i, 1u);
    EXPECT_TRUE(mem_type_search(mp, 0b101, HV, &i));
    EXPECT_EQ(i, 2u);
    // Set back to a value that is no type index, to prove that a failed search leaves the output
    // alone.
    i = 99;
    EXPECT_FALSE(mem_type_search(mp, 0b001, HV, &i));  // type 0 is never a default
    EXPECT_EQ(i, 99u);
    // Bits above the type count do not count.
    EXPECT_FALSE(mem_type_search(mp, 0b11000, 0, &i));
}

TEST(Gpu_Names, Flags_And_Bits) {
    char buf[160];
    EXPECT_STREQ(vk_mem_props_str(VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT |
                                      VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, buf, sizeof buf),
                 "{HOST_VISIBLE, HOST_COHERENT}");
    EXPECT_STREQ(vk_mem_props_str(0, buf, sizeof buf), "{}");
    // A bit without a known name is kept, in hexadecimal after the names, so no part of the value
    // is lost.
    EXPECT_STREQ(vk_mem_props_str(VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT | 0x8000, buf, sizeof buf),
                 "{DEVICE_LOCAL, 0x8000}");
    // Binary without leading zeros, though zero itself still prints one digit. The longest result
    // is 32 digits, so a buffer needs 33 bytes with the terminator.
    EXPECT_STREQ(vk_bits_str(0b1011, buf, sizeof buf), "1011");
    EXPECT_STREQ(vk_bits_str(0, buf, sizeof buf), "0");
    EXPECT_STREQ(vk_bits_str(0x80000000u, buf, sizeof buf), "10000000000000000000000000000000");
    // Room for three characters and the terminator: the text is cut off, not written past the end.
    char tiny[4];
    EXPECT_STREQ(vk_mem_props_str(VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT, tiny, sizeof tiny), "{HO");
}

// Every enumerator of VkResult in the installed header prints as its name
// without "VK_"; aliases print the name of the value they stand for.
TEST(Gpu_Names, Every_Result_Of_The_Header) {
    std::ifstream f("/usr/include/vulkan/vulkan_core.h");
    ASSERT_TRUE(f) << "the Vulkan header is needed as the oracle";
    std::stringstream ss;
    ss << f.rdbuf();
    std::string text = ss.str();
    size_t a = text.find("typedef enum VkResult {");
    // Searching from a onward finds the end of this enum and not an earlier match.
    size_t b = text.find("} VkResult;", a);
    ASSERT_NE(a, std::string::npos);
    std::string body = text.substr(a, b - a);
    // Takes only enumerators with a decimal value. An alias is set to another name and the closing
    // maximum is written in hexadecimal, so neither matches. The group starts after VK_, which
    // gives the expected text directly.
    std::regex line(R"(VK_(\w+) = (-?\d+),)");
    int checked = 0;
    for (std::sregex_iterator it(body.begin(), body.end(), line), end; it != end; ++it) {
        std::string name = (*it)[1];
        int value = std::stoi((*it)[2]);
        EXPECT_STREQ(vk_result_name((VkResult)value), name.c_str());
        checked++;
    }
    // Guards against passing on nothing: if the header's layout stopped matching the pattern, the
    // loop would check no names and raise no error.
    EXPECT_GE(checked, 40);
    // An alias is the same number as the name it stands for, so the function cannot tell them
    // apart and prints the name without the suffix.
    EXPECT_STREQ(vk_result_name(VK_ERROR_OUT_OF_POOL_MEMORY_KHR), "ERROR_OUT_OF_POOL_MEMORY");
    // A value outside the known names prints as its decimal number, sign included.
    EXPECT_STREQ(vk_result_name((VkResult)-123456), "-123456");
}

}  // namespace
}  // namespace vitral
