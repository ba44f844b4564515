// The frame cycle and start-up on the real driver with a patched dispatch
// table: calls are counted and failures injected through g_vk_overrides
// (before start-up) or g_vk (after it).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/arena.h"
#include "tests/vitral/gpu_offscreen.h"
#include "vitral/clip.h"
#include "vitral/draw.h"
#include "vitral/vk.h"

namespace vitral::test {
namespace {

// Runs whole frames through an offscreen renderer and checks buffer growth, draw and bind counts,
// fence waits, and what is printed and kept when a driver call fails. Small wrappers with Vulkan
// signatures count, record, alter or refuse a call, and the ones that don't refuse it pass it to
// g_vk_real. Counters and wrappers share file-wide variables, so a test resets the ones it reads
// before the frames it measures. Frames alternate between two slots, each with its own buffers and
// fence, and most expected numbers follow from that.
constexpr uint32_t W = 64, H = 48;

// Vertex and index buffers both pass through vkCreateBuffer, so a slot that grows both adds two.
int g_create_buffers = 0;
int g_submits_to_fail = 0;  // frame submissions (with a fence) still to fail
// Counts attempts, including the ones that are made to fail.
int g_frame_submits = 0;
uint32_t g_fake_api_version = 0;
// Null hides nothing; the start-up fixture sets it back to null after each row.
const char* g_hidden_entry = nullptr;

VKAPI_ATTR VkResult VKAPI_CALL count_create_buffer(VkDevice d, const VkBufferCreateInfo* ci,
                                                   const VkAllocationCallbacks* a, VkBuffer* b) {
    g_create_buffers++;
    return g_vk_real.vkCreateBuffer(d, ci, a, b);
}

// A refused submission never reaches the driver, so its fence will never be signalled; a later
// wait on that fence would block. Submissions without a fence pass through uncounted. With
// g_submits_to_fail at 1, the first fenced call fails and the following ones go through.
VKAPI_ATTR VkResult VKAPI_CALL failing_submit(VkQueue q, uint32_t n, const VkSubmitInfo* si,
                                              VkFence fence) {
    if (fence != VK_NULL_HANDLE) {
        g_frame_submits++;
        if (g_submits_to_fail > 0) {
            g_submits_to_fail--;
            return VK_ERROR_OUT_OF_HOST_MEMORY;
        }
    }
    return g_vk_real.vkQueueSubmit(q, n, si, fence);
}

// The driver fills the whole structure first and only the version is replaced, so the version is
// the one reason left to reject the device.
VKAPI_ATTR void VKAPI_CALL old_device_props(VkPhysicalDevice pd, VkPhysicalDeviceProperties* p) {
    g_vk_real.vkGetPhysicalDeviceProperties(pd, p);
    p->apiVersion = g_fake_api_version;
}

VKAPI_ATTR void VKAPI_CALL no_dynamic_rendering(VkPhysicalDevice pd, VkPhysicalDeviceFeatures2* f) {
    g_vk_real.vkGetPhysicalDeviceFeatures2(pd, f);
    // Chained Vulkan structures all start with sType and pNext, which lets the base type walk the
    // list. The edit must follow the real call, which would otherwise write the feature bit back.
    for (auto* s = static_cast<VkBaseOutStructure*>(f->pNext); s; s = s->pNext)
        if (s->sType == VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DYNAMIC_RENDERING_FEATURES)
            reinterpret_cast<VkPhysicalDeviceDynamicRenderingFeatures*>(s)->dynamicRendering = VK_FALSE;
}

VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL hiding_device_proc(VkDevice d, const char* name) {
    // The null test comes first because strcmp must not be given a null pointer. A null return is
    // how Vulkan reports an entry point it does not have.
    if (g_hidden_entry && strcmp(name, g_hidden_entry) == 0) return nullptr;
    return g_vk_real.vkGetDeviceProcAddr(d, name);
}

// Type count and the other flags stay as reported, so a search that needs HOST_VISIBLE together
// with HOST_COHERENT finds no type even where the coherent bit is still set.
VKAPI_ATTR void VKAPI_CALL host_memory_missing(VkPhysicalDevice pd,
                                               VkPhysicalDeviceMemoryProperties* mp) {
    g_vk_real.vkGetPhysicalDeviceMemoryProperties(pd, mp);
    for (uint32_t i = 0; i < mp->memoryTypeCount; i++)
        mp->memoryTypes[i].propertyFlags &= ~(uint32_t)VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
}

int g_draws = 0, g_binds = 0;
// Holds one entry per fence, not per call, in the order the waits were made.
std::vector<VkFence> g_waited;

VKAPI_ATTR void VKAPI_CALL count_draw(VkCommandBuffer cb, uint32_t n, uint32_t inst, uint32_t first,
                                      int32_t off, uint32_t first_inst) {
    g_draws++;
    g_vk_real.vkCmdDrawIndexed(cb, n, inst, first, off, first_inst);
}

VKAPI_ATTR void VKAPI_CALL count_bind(VkCommandBuffer cb, VkPipelineBindPoint bp, VkPipelineLayout l,
                                      uint32_t first, uint32_t n, const VkDescriptorSet* sets,
                                      uint32_t nd, const uint32_t* dyn) {
    g_binds++;
    g_vk_real.vkCmdBindDescriptorSets(cb, bp, l, first, n, sets, nd, dyn);
}

VKAPI_ATTR VkResult VKAPI_CALL record_wait(VkDevice d, uint32_t n, const VkFence* f, VkBool32 all,
                                           uint64_t timeout) {
    for (uint32_t i = 0; i < n; i++) g_waited.push_back(f[i]);
    return g_vk_real.vkWaitForFences(d, n, f, all, timeout);
}

// Returns at once without looking at the fence, so the GPU work itself is unaffected.
VKAPI_ATTR VkResult VKAPI_CALL lost_wait(VkDevice, uint32_t, const VkFence*, VkBool32, uint64_t) {
    return VK_ERROR_DEVICE_LOST;
}

// The output pointer is left unwritten, so a caller must test the result before using it.
VKAPI_ATTR VkResult VKAPI_CALL failing_map(VkDevice, VkDeviceMemory, VkDeviceSize, VkDeviceSize,
                                           VkMemoryMapFlags, void**) {
    return VK_ERROR_MEMORY_MAP_FAILED;
}

// TearDown also runs when an ASSERT leaves a test early, so the renderer is destroyed and the
// override table emptied before the next test starts.
struct Gpu_Frames : ::testing::Test {
    Offscreen off;
    void TearDown() override {
        off.destroy();
        g_vk_overrides = Vk_Table{};
    }
    // Lays 6 x 6 quads on an 8 pixel grid, eight to a row and six rows, which fills the 64 x 48
    // target. Quad 9 lands at (8, 8), and quad 48 wraps back to (0, 0), so large counts overlap
    // instead of leaving the target.
    void quads(int n) {
        for (int i = 0; i < n; i++)
            draw_rect(&off.r, {(float)(i % 8) * 8, (float)(i / 8 % 6) * 8}, {6, 6}, {1, 1, 1, 1}, 0);
    }
};

TEST_F(Gpu_Frames, A_Frame_Without_Quads_Makes_No_Buffer_And_Clears) {
    ASSERT_TRUE(off.init(W, H));
    g_create_buffers = 0;
    g_vk.vkCreateBuffer = count_create_buffer;
    // Three frames over two slots use one slot twice, so both are covered.
    for (int f = 0; f < 3; f++) {
        ASSERT_TRUE(off.begin());
        off.r.cur->frame_clear[0] = 1;  // frame begin resets the clear colour
        ASSERT_TRUE(off.begin() == false);  // a frame is already being built
        frame_end(&off.r);
    }
    // The read-back itself makes one staging buffer.
    g_vk.vkCreateBuffer = g_vk_real.vkCreateBuffer;
    EXPECT_EQ(g_create_buffers, 0);
    ASSERT_TRUE(off.begin());
    std::vector<uint8_t> img = off.end_and_read();
    ASSERT_FALSE(img.empty());
    // Covers all four channels: the clear is transparent black, and the 1 written into the earlier
    // frames did not carry over.
    for (uint8_t b : img) ASSERT_EQ(b, 0);
    EXPECT_EQ(off.r.cur->vertex_buf_bytes[0], 0u);
    // Three frames in the loop and the one read back; the refused begin calls add nothing.
    EXPECT_EQ(off.r.cur->frame, 4u);
}

TEST_F(Gpu_Frames, Buffers_Grow_By_Powers_Of_Two_Per_Slot) {
    ASSERT_TRUE(off.init(W, H));
    Window_Target* t = off.r.cur;
    ASSERT_TRUE(off.begin());
    quads(250);  // 1,000 vertices and 1,500 indices
    EXPECT_EQ(t->batch.vertices.len, 1000u);
    EXPECT_EQ(t->batch.indices.len, 1500u);
    frame_end(&off.r);
    // 1,000 vertices of 56 bytes need 56,000 bytes, rounded up to 65,536; 1,500 indices of 4 bytes
    // need 6,000, rounded up to 8,192. Slot 1 has not been used yet and stays at 0.
    EXPECT_EQ(t->vertex_buf_bytes[0], 65536u);
    EXPECT_EQ(t->index_buf_bytes[0], 8192u);
    EXPECT_EQ(t->vertex_buf_bytes[1], 0u);

    // Counting starts after slot 0 has its buffers, so only later growth is seen.
    g_create_buffers = 0;
    g_vk.vkCreateBuffer = count_create_buffer;
    ASSERT_TRUE(off.begin());  // slot 1
    quads(10);
    frame_end(&off.r);
    EXPECT_EQ(t->vertex_buf_bytes[1], 4096u);  // 2,240 bytes
    EXPECT_EQ(t->index_buf_bytes[1], 256u);    // 240 bytes
    ASSERT_TRUE(off.begin());  // slot 0 again: big enough, nothing new
    quads(100);
    frame_end(&off.r);
    // Both creations belong to slot 1. The 100 quads on slot 0 need 22,400 and 2,400 bytes, which
    // fit in what the first frame made.
    EXPECT_EQ(g_create_buffers, 2);
    EXPECT_EQ(t->vertex_buf_bytes[0], 65536u);  // capacities never shrink
    ASSERT_TRUE(off.begin());  // slot 1 grows: 112,000 and 12,000 bytes
    quads(500);
    frame_end(&off.r);
    EXPECT_EQ(t->vertex_buf_bytes[1], 131072u);
    EXPECT_EQ(t->index_buf_bytes[1], 16384u);
    // Growing slot 1 replaces its vertex and its index buffer, two more creations.
    EXPECT_EQ(g_create_buffers, 4);
    g_vk.vkCreateBuffer = g_vk_real.vkCreateBuffer;
}

TEST_F(Gpu_Frames, A_Failed_Submit_Neither_Hangs_Nor_Breaks_Later_Frames) {
    ASSERT_TRUE(off.init(W, H));
    g_frame_submits = 0;
    g_submits_to_fail = 1;
    g_vk.vkQueueSubmit = failing_submit;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(off.begin());
    quads(4);
    frame_end(&off.r);
    std::string err = testing::internal::GetCapturedStderr();
    // Comparing the whole text also proves that nothing else was printed, such as a second line
    // for the same failure.
    EXPECT_EQ(err, "vitral: QueueSubmit: ERROR_OUT_OF_HOST_MEMORY\n");
    // Both slots come round again: neither waits for a fence nothing signals.
    for (int f = 0; f < 3; f++) {
        // Any three frames in a row reuse both slots, so the slot of the failed frame is among
        // them. A begin that waited on its unsignalled fence would hang here.
        ASSERT_TRUE(off.begin());
        quads(4);
        frame_end(&off.r);
    }
    // The refused submission and the three that followed it.
    EXPECT_EQ(g_frame_submits, 4);
    ASSERT_TRUE(off.begin());
    draw_rect(&off.r, {0, 0}, {4, 4}, {0, 1, 0, 1}, 0);
    std::vector<uint8_t> img = off.end_and_read();
    ASSERT_FALSE(img.empty());
    EXPECT_EQ(px_at(img, W, 1, 1).g, 255);
    g_vk.vkQueueSubmit = g_vk_real.vkQueueSubmit;
}

TEST_F(Gpu_Frames, Each_Range_Is_One_Draw_And_Sets_Bind_Only_On_Change) {
    ASSERT_TRUE(off.init(W, H));
    Test_Texture tex;
    std::vector<uint8_t> rgba(4 * 4 * 4, 255);
    ASSERT_TRUE(test_texture_create(&off.r, 4, 4, rgba, &tex));
    // Reset after the texture is made, so work done for its upload is not counted.
    g_draws = g_binds = 0;
    g_vk.vkCmdDrawIndexed = count_draw;
    g_vk.vkCmdBindDescriptorSets = count_bind;
    ASSERT_TRUE(off.begin());
    Renderer* r = &off.r;
    draw_rect(r, {0, 0}, {4, 4}, {1, 1, 1, 1}, 0);                 // range 0, default set
    // The clip starts at (500, 500), outside the 64 x 48 target, so nothing of it is left to draw
    // in.
    push_clip(r, {500, 500}, {10, 10});                            // range 1: zero scissor
    draw_rect(r, {0, 0}, {4, 4}, {1, 1, 1, 1}, 0);
    pop_clip(r);                                                   // range 2, default set
    draw_rect(r, {8, 0}, {4, 4}, {1, 1, 1, 1}, 0);
    batch_push_image(r, tex.set, {0, 8}, {4, 4}, {0, 0}, {1, 1}, {1, 1, 1, 1}, 0);  // range 3
    batch_push_image(r, tex.set, {8, 8}, {4, 4}, {0, 0}, {1, 1}, {1, 1, 1, 1}, 0);  // range 4
    draw_rect(r, {16, 0}, {4, 4}, {1, 1, 1, 1}, 0);                // range 5, default set
    // Two images with the same set still make two ranges; only the bind is shared between them.
    ASSERT_EQ(r->cur->batch.ranges.len, 6u);
    frame_end(r);
    EXPECT_EQ(g_draws, 5);  // the zero scissor is skipped
    // Range 0 binds the default set and range 2 keeps it, range 3 binds the image and range 4
    // keeps it, and range 5 binds the default again.
    EXPECT_EQ(g_binds, 3);  // default, image, default
    g_vk.vkCmdDrawIndexed = g_vk_real.vkCmdDrawIndexed;
    g_vk.vkCmdBindDescriptorSets = g_vk_real.vkCmdBindDescriptorSets;
    // The texture lives on the renderer's device, so it has to go before TearDown destroys that
    // device.
    test_texture_destroy(r, &tex);
}

TEST_F(Gpu_Frames, Frame_N_Waits_For_The_Fence_Of_Frame_N_Minus_2) {
    ASSERT_TRUE(off.init(W, H));
    g_waited.clear();
    g_vk.vkWaitForFences = record_wait;
    for (int f = 0; f < 4; f++) {
        ASSERT_TRUE(off.begin());
        // The slot is the frame number modulo two: 0, 1, 0, 1.
        EXPECT_EQ(off.r.cur->cur_slot, (uint32_t)(f & 1));
        quads(2);
        frame_end(&off.r);
    }
    g_vk.vkWaitForFences = g_vk_real.vkWaitForFences;
    // Each slot keeps its fence for its whole life, so the handles can be compared after the loop:
    // frame 2 waited for fl[0] and frame 3 for fl[1].
    const VkFence* fl = off.r.cur->in_flight;
    ASSERT_EQ(g_waited.size(), 2u);  // frames 0 and 1 find their slots free
    EXPECT_EQ(g_waited[0], fl[0]);
    EXPECT_EQ(g_waited[1], fl[1]);
}

TEST_F(Gpu_Frames, Missing_Host_Memory_Skips_The_Draws_Not_The_Frame) {
    ASSERT_TRUE(off.init(W, H));
    // The renderer is already running, so its own copy of the memory properties is edited instead
    // of the driver's answer, and saved to be put back for the last frame.
    VkPhysicalDeviceMemoryProperties saved = off.r.mem_props;
    for (uint32_t i = 0; i < off.r.mem_props.memoryTypeCount; i++)
        off.r.mem_props.memoryTypes[i].propertyFlags &= ~(uint32_t)VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(off.begin());
    quads(4);
    frame_end(&off.r);
    std::string err = testing::internal::GetCapturedStderr();
    // The value after bits= depends on the driver, so only the text around it is compared.
    EXPECT_NE(err.find("vitral: no compatible memory type for bits="), std::string::npos) << err;
    EXPECT_NE(err.find(" props={HOST_VISIBLE, HOST_COHERENT}\n"), std::string::npos) << err;
    // The type search fails before any allocation is tried, so no allocation error may appear.
    EXPECT_EQ(err.find("AllocateMemory"), std::string::npos) << err;
    EXPECT_EQ(off.r.cur->vertex_buf[0], VK_NULL_HANDLE);
    EXPECT_EQ(off.r.cur->frame, 1u);
    off.r.mem_props = saved;
    ASSERT_TRUE(off.begin());
    quads(1);
    std::vector<uint8_t> img = off.end_and_read();
    ASSERT_FALSE(img.empty());
    // Pixel (1, 1) lies inside the first quad; alpha 255 tells the white quad from the transparent
    // clear.
    EXPECT_EQ(px_at(img, W, 1, 1).a, 255);
}

TEST_F(Gpu_Frames, Missing_Host_Memory_At_Start_Up_Fails_Text_Init) {
    // Has to be in place before init, which reads the memory properties while starting up.
    g_vk_overrides.vkGetPhysicalDeviceMemoryProperties = host_memory_missing;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(off.init(W, H));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("vitral: no compatible memory type for bits="), std::string::npos) << err;
    EXPECT_NE(err.find("vitral: text init failed\n"), std::string::npos) << err;
}

// The patch is a plain function pointer, so its lambda cannot capture anything; values such as the
// faked version travel through file-wide variables.
struct Start_Row {
    const char* what;
    void (*patch)();
    const char* line;  // the failure's last line
};

class Gpu_Start_Up : public ::testing::TestWithParam<Start_Row> {
protected:
    void TearDown() override {
        off.destroy();
        g_vk_overrides = Vk_Table{};
        g_hidden_entry = nullptr;
    }
    Offscreen off;
};

TEST_P(Gpu_Start_Up, Fails_With_A_Line) {
    GetParam().patch();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(off.init(W, H));
    std::string err = testing::internal::GetCapturedStderr();
    // Equality over the whole output means each failure prints exactly one line.
    EXPECT_EQ(err, std::string(GetParam().line) + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Table, Gpu_Start_Up,
    ::testing::Values(
        Start_Row{"a device below Vulkan 1.3 is skipped",
                  [] {
                      g_fake_api_version = VK_API_VERSION_1_2;
                      g_vk_overrides.vkGetPhysicalDeviceProperties = old_device_props;
                  },
                  "vitral: no Vulkan GPU with graphics + present support"},
        Start_Row{"a device without dynamic rendering is skipped",
                  [] { g_vk_overrides.vkGetPhysicalDeviceFeatures2 = no_dynamic_rendering; },
                  "vitral: no Vulkan GPU with graphics + present support"},
        Start_Row{"a missing device entry point is a failure",
                  [] {
                      g_hidden_entry = "vkCmdBeginRendering";
                      g_vk_overrides.vkGetDeviceProcAddr = hiding_device_proc;
                  },
                  "vitral: missing Vulkan entry point vkCmdBeginRendering"}),
    [](const ::testing::TestParamInfo<Start_Row>& i) { return "case" + std::to_string(i.index); });

TEST_F(Gpu_Frames, Shut_Down_Is_Clean_Twice_And_After_Nothing) {
    Renderer r;
    renderer_destroy(&r);  // nothing was made
    ASSERT_TRUE(off.init(W, H));
    // TearDown destroys the same renderer again, which makes this the first of two shut-downs.
    off.destroy();
    EXPECT_EQ(off.r.device, VK_NULL_HANDLE);
    EXPECT_EQ(off.r.instance, VK_NULL_HANDLE);
    EXPECT_TRUE(off.r.targets.empty());
}

// A read-back whose fence wait or mapping fails says so in the renderer's
// line and reads nothing; the next one works.
TEST_F(Gpu_Frames, A_Failed_Read_Back_Says_So_And_Reads_Nothing) {
    ASSERT_TRUE(off.init(W, H));
    ASSERT_TRUE(off.begin());
    draw_rect(&off.r, {0, 0}, {4, 4}, {0, 1, 0, 1}, 0);
    frame_end(&off.r);
    std::vector<uint8_t> px((size_t)W * H * 4);
    base::Span<uint8_t> out(px.data(), px.size());
    // The wait comes before the mapping, so the two failures are tried one at a time, with the
    // wait restored before mapping is made to fail.
    g_vk.vkWaitForFences = lost_wait;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(renderer_read_pixels(&off.r, out));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "vitral: WaitForFences: ERROR_DEVICE_LOST\n");
    g_vk.vkWaitForFences = g_vk_real.vkWaitForFences;
    g_vk.vkMapMemory = failing_map;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(renderer_read_pixels(&off.r, out));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "vitral: MapMemory: ERROR_MEMORY_MAP_FAILED\n");
    g_vk.vkMapMemory = g_vk_real.vkMapMemory;
    // No new frame is drawn in between: the third attempt reads the same image, so the two
    // failures left it and the read-back usable.
    EXPECT_TRUE(renderer_read_pixels(&off.r, out));
    EXPECT_EQ(px_at(px, W, 1, 1).g, 255);
}

}  // namespace
}  // namespace vitral::test
