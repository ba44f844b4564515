// The one graphics pipeline, its vertex format and the small Vulkan helpers
// (shader modules, memory, host-visible buffers, command pools and buffers)
// the renderer uses; images have theirs in vk_image.h.
//
// Every primitive is drawn with the same pipeline: a vertex carries its
// primitive kind and the fragment shader switches on it, so a frame binds
// the pipeline once and changes only the descriptor set and the scissor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vulkan/vulkan.h>

#include "base/span.h"
#include "vitral/limits.h"
#include "vitral/types.h"

namespace vitral {

struct Renderer;

// Primitive kinds, stored as floats and tested by thresholds in the
// fragment shader (0.9 draws as a glyph, 4 and above as a shadow).
inline constexpr float KIND_BOX = 0;     // rounded box
inline constexpr float KIND_GLYPH = 1;   // alpha texture
inline constexpr float KIND_IMAGE = 2;   // RGBA texture, rounded when radius > 0
inline constexpr float KIND_FLAT = 3;    // flat colour
inline constexpr float KIND_SHADOW = 4;  // soft shadow of a rounded box

// The vertex buffer format: binding 0, 56 bytes per vertex.
struct Vertex {
    Vec2 pos;        // logical pixels, origin top left, y down
    Color color;     // straight alpha, already times the alpha multiplier
    Vec2 center;     // centre of the rounded box
    Vec2 half_size;  // half width and half height of the rounded box
    float radius;    // corner radius
    float kind;      // one of the KIND_ values
    Vec2 uv;         // texture coordinates; for shadows uv.x is the blur
};
static_assert(sizeof(Vertex) == 56);
static_assert(offsetof(Vertex, color) == 8 && offsetof(Vertex, center) == 24 &&
              offsetof(Vertex, half_size) == 32 && offsetof(Vertex, radius) == 40 &&
              offsetof(Vertex, kind) == 44 && offsetof(Vertex, uv) == 48);

struct Pipeline {
    VkShaderModule vert_module = VK_NULL_HANDLE;
    VkShaderModule frag_module = VK_NULL_HANDLE;
    VkDescriptorSetLayout dset_layout = VK_NULL_HANDLE;  // binding 0: sampler, fragment stage
    VkPipelineLayout pipe_layout = VK_NULL_HANDLE;       // set 0 + 16 push bytes (vertex)
    VkPipeline pipeline = VK_NULL_HANDLE;
    VkSampler sampler = VK_NULL_HANDLE;                  // the one sampler for every texture
    VkDescriptorPool dset_pool = VK_NULL_HANDLE;         // targets' and text pages' sets
};

// The built-in SPIR-V 1.0 modules, compiled from shaders/ at build time.
extern const uint32_t g_ui_vert_spv[];
extern const size_t g_ui_vert_spv_size;  // bytes
extern const uint32_t g_ui_frag_spv[];
extern const size_t g_ui_frag_spv_size;  // bytes

// Builds the pipeline for the colour format of r->cur's swapchain. Each
// failure prints its line; what was made stays in p for pipeline_destroy.
[[nodiscard]] bool pipeline_init(Pipeline* p, Renderer* r);
// Releases in the order sampler, pool, set layout, pipeline, layout, modules.
void pipeline_destroy(Pipeline* p, Renderer* r);

// A shader module from SPIR-V words; failure prints
// "vitral: CreateShaderModule: %v".
[[nodiscard]] bool vk_make_shader_module(Renderer* r, base::Span<const uint32_t> code, VkShaderModule* out);

// The first memory type below 32 whose bit is set in type_bits and whose
// flags hold all of props. The plain search prints nothing;
// vk_find_mem_type searches r->mem_props and prints
// "vitral: no compatible memory type for bits=%b props=%v" when none fits.
[[nodiscard]] bool mem_type_search(const VkPhysicalDeviceMemoryProperties& mp, uint32_t type_bits,
                     VkMemoryPropertyFlags props, uint32_t* out);
[[nodiscard]] bool vk_find_mem_type(Renderer* r, uint32_t type_bits, VkMemoryPropertyFlags props,
                      uint32_t* out);
// Memory of a type vk_find_mem_type finds for req and props, req.size
// bytes. On failure *out is null and the line has been printed
// ("vitral: AllocateMemory (<what>): %v", without the parenthesis when
// what is null).
[[nodiscard]] bool vk_alloc_memory(Renderer* r, const VkMemoryRequirements& req, VkMemoryPropertyFlags props,
                     const char* what, VkDeviceMemory* out);

// An exclusive buffer of size bytes in HOST_VISIBLE | HOST_COHERENT memory,
// bound at offset 0. On failure both outputs are null and the line has been
// printed ("vitral: CreateBuffer: %v", "vitral: AllocateMemory: %v").
[[nodiscard]] bool vk_make_buffer(Renderer* r, uint64_t size, VkBufferUsageFlags usage, VkBuffer* buf,
                    VkDeviceMemory* mem);
void vk_free_buffer(Renderer* r, VkBuffer* buf, VkDeviceMemory* mem);
// Copies src to the start of host-visible memory (mapped for the copy).
// False when mapping fails ("vitral: MapMemory (<what>): %v", without the
// parenthesis when what is null).
[[nodiscard]] bool vk_fill_memory(Renderer* r, VkDeviceMemory mem, base::Bytes src, const char* what);

// A command pool of the queue family whose buffers may be reset one by one.
// On failure *out is null ("vitral: CreateCommandPool (<what>): %v").
[[nodiscard]] bool vk_make_command_pool(Renderer* r, const char* what, VkCommandPool* out);
// Begins recording cb for one submission ("vitral: BeginCommandBuffer
// (<what>): %v" on failure, without the parenthesis when what is null).
[[nodiscard]] bool vk_begin_one_time(VkCommandBuffer cb, const char* what);

// One-shot command buffers from the device command pool: begin records,
// end submits, waits for the queue to go idle and frees the buffer.
[[nodiscard]] bool vk_one_shot_begin(Renderer* r, VkCommandBuffer* cb);
[[nodiscard]] bool vk_one_shot_end(Renderer* r, VkCommandBuffer cb);

}  // namespace vitral
