/*
 * Builds the renderer's pipeline objects and wraps the Vulkan calls that create buffers, memory,
 * command pools and upload command buffers. pipeline_init works in dependency order: shader
 * modules, set layout and pool, pipeline layout, the pipeline itself, then the sampler, storing
 * each handle in Pipeline for pipeline_destroy. Buffers go from creation through memory type
 * search and allocation to binding, after which vk_fill_memory can write them. Uploads are
 * recorded between vk_one_shot_begin and vk_one_shot_end, which share the device command pool and
 * the queue in Renderer. The creating wrappers log a failed Vulkan call, null its handle and
 * return false.
 */
#include "vitral/pipeline.h"

#include <cstring>

#include "base/diag.h"
#include "vitral/renderer.h"
#include "vitral/vk.h"
#include "vitral/vk_image.h"

namespace vitral {

// The handle is nulled on entry and again after a failure, since Vulkan does not promise a usable
// value in the output of a failed creation. A caller can therefore test it before destroying.
bool vk_make_shader_module(Renderer* r, base::Span<const uint32_t> code, VkShaderModule* out) {
    *out = VK_NULL_HANDLE;
    VkShaderModuleCreateInfo ci{};
    ci.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
    // Vulkan wants bytes here, while the span counts 32-bit words: 250 words give 1000.
    ci.codeSize = code.size() * sizeof(uint32_t);
    ci.pCode = code.data();
    VkResult res = g_vk.vkCreateShaderModule(r->device, &ci, nullptr, out);
    if (res != VK_SUCCESS) {
        base::vitral_log("CreateShaderModule: %s", vk_result_name(res));
        *out = VK_NULL_HANDLE;
        return false;
    }
    return true;
}

// A type must pass both tests: its bit in type_bits and all flags in props. With type_bits 0b1010
// and props HOST_VISIBLE | HOST_COHERENT, types 0 and 2 are skipped by the mask; if type 1 is only
// DEVICE_LOCAL it fails the flag test, and type 3 is returned if it has both flags. Extra flags do
// not rule a type out, and *out is left untouched when nothing fits.
bool mem_type_search(const VkPhysicalDeviceMemoryProperties& mp, uint32_t type_bits,
                     VkMemoryPropertyFlags props, uint32_t* out) {
    uint32_t n = mp.memoryTypeCount < 32 ? mp.memoryTypeCount : 32;
    for (uint32_t i = 0; i < n; i++) {
        if (!(type_bits >> i & 1)) continue;
        if ((mp.memoryTypes[i].propertyFlags & props) == props) {
            *out = i;
            return true;
        }
    }
    return false;
}

bool vk_find_mem_type(Renderer* r, uint32_t type_bits, VkMemoryPropertyFlags props,
                      uint32_t* out) {
    if (mem_type_search(r->mem_props, type_bits, props, out)) return true;
    char bits[40], names[160];
    base::vitral_log("no compatible memory type for bits=%s props=%s",
                     vk_bits_str(type_bits, bits, sizeof bits),
                     vk_mem_props_str(props, names, sizeof names));
    return false;
}

// Allocates req.size rather than the size the caller first asked for, because the driver may round
// a resource up for alignment. The type search comes first, so a failure there makes no Vulkan
// allocation and leaves nothing to release.
bool vk_alloc_memory(Renderer* r, const VkMemoryRequirements& req, VkMemoryPropertyFlags props,
                     const char* what, VkDeviceMemory* out) {
    *out = VK_NULL_HANDLE;
    uint32_t type = 0;
    if (!vk_find_mem_type(r, req.memoryTypeBits, props, &type)) return false;
    VkMemoryAllocateInfo ai{};
    ai.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    ai.allocationSize = req.size;
    ai.memoryTypeIndex = type;
    VkResult res = g_vk.vkAllocateMemory(r->device, &ai, nullptr, out);
    if (res != VK_SUCCESS) {
        vk_log_failure("AllocateMemory", what, res);
        *out = VK_NULL_HANDLE;
        return false;
    }
    return true;
}

// The buffer has to exist before its memory, as its requirements are queried from the handle. Each
// later failure undoes the earlier steps, so the caller has nothing to free after false. Vulkan
// requires size to be above zero.
bool vk_make_buffer(Renderer* r, uint64_t size, VkBufferUsageFlags usage, VkBuffer* buf,
                    VkDeviceMemory* mem) {
    *buf = VK_NULL_HANDLE;
    *mem = VK_NULL_HANDLE;
    VkBufferCreateInfo bi{};
    bi.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    bi.size = size;
    bi.usage = usage;
    bi.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    VkResult res = g_vk.vkCreateBuffer(r->device, &bi, nullptr, buf);
    if (res != VK_SUCCESS) {
        base::vitral_log("CreateBuffer: %s", vk_result_name(res));
        *buf = VK_NULL_HANDLE;
        return false;
    }
    VkMemoryRequirements req;
    g_vk.vkGetBufferMemoryRequirements(r->device, *buf, &req);
    // Coherent memory lets vk_fill_memory write without flushing mapped ranges; dropping that flag
    // would mean adding a flush there.
    if (!vk_alloc_memory(r, req,
                         VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
                         nullptr, mem)) {
        g_vk.vkDestroyBuffer(r->device, *buf, nullptr);
        *buf = VK_NULL_HANDLE;
        return false;
    }
    res = g_vk.vkBindBufferMemory(r->device, *buf, *mem, 0);
    if (res != VK_SUCCESS) {
        base::vitral_log("BindBufferMemory: %s", vk_result_name(res));
        // Both the buffer and its memory exist by now, so the shared release is used instead of
        // destroying the buffer alone.
        vk_free_buffer(r, buf, mem);
        return false;
    }
    return true;
}

// Null handles are skipped and both are nulled afterwards, so partly made pairs and repeated calls
// are fine. The GPU must have finished with the buffer before this is called.
void vk_free_buffer(Renderer* r, VkBuffer* buf, VkDeviceMemory* mem) {
    if (*buf) g_vk.vkDestroyBuffer(r->device, *buf, nullptr);
    if (*mem) g_vk.vkFreeMemory(r->device, *mem, nullptr);
    *buf = VK_NULL_HANDLE;
    *mem = VK_NULL_HANDLE;
}

// Mapping covers exactly src.size() bytes from offset 0, so the allocation must be at least that
// large, src must not be empty, and the memory must not already be mapped. Nothing is flushed,
// which relies on HOST_COHERENT memory.
bool vk_fill_memory(Renderer* r, VkDeviceMemory mem, base::Bytes src, const char* what) {
    void* dst = nullptr;
    VkResult res = g_vk.vkMapMemory(r->device, mem, 0, src.size(), 0, &dst);
    if (res != VK_SUCCESS) {
        vk_log_failure("MapMemory", what, res);
        return false;
    }
    memcpy(dst, src.data(), src.size());
    g_vk.vkUnmapMemory(r->device, mem);
    return true;
}

bool vk_make_command_pool(Renderer* r, const char* what, VkCommandPool* out) {
    VkCommandPoolCreateInfo pi{};
    pi.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    // Without this flag a buffer from the pool could not be begun again after recording; the whole
    // pool would have to be reset.
    pi.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    pi.queueFamilyIndex = r->queue_family_idx;
    VkResult res = g_vk.vkCreateCommandPool(r->device, &pi, nullptr, out);
    if (res != VK_SUCCESS) {
        vk_log_failure("CreateCommandPool", what, res);
        *out = VK_NULL_HANDLE;
        return false;
    }
    return true;
}

// A failure leaves cb allocated; the caller that allocated it must free it, as vk_one_shot_begin
// does.
bool vk_begin_one_time(VkCommandBuffer cb, const char* what) {
    VkCommandBufferBeginInfo bi{};
    bi.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    VkResult res = g_vk.vkBeginCommandBuffer(cb, &bi);
    if (res != VK_SUCCESS) {
        vk_log_failure("BeginCommandBuffer", what, res);
        return false;
    }
    return true;
}

// After true the caller records into *cb and must pass it to vk_one_shot_end, which frees it.
// After false *cb is null and there is nothing to end.
bool vk_one_shot_begin(Renderer* r, VkCommandBuffer* cb) {
    *cb = VK_NULL_HANDLE;
    VkCommandBufferAllocateInfo ai{};
    ai.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    ai.commandPool = r->device_cmd_pool;
    ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    ai.commandBufferCount = 1;
    VkResult res = g_vk.vkAllocateCommandBuffers(r->device, &ai, cb);
    if (res != VK_SUCCESS) {
        base::vitral_log("AllocateCommandBuffers (upload): %s", vk_result_name(res));
        *cb = VK_NULL_HANDLE;
        return false;
    }
    if (!vk_begin_one_time(*cb, "upload")) {
        g_vk.vkFreeCommandBuffers(r->device, r->device_cmd_pool, 1, cb);
        *cb = VK_NULL_HANDLE;
        return false;
    }
    return true;
}

// Frees cb on success and failure alike, so the caller must not touch it again. Since no fence is
// used, the wait covers all work on the queue, not just this upload, and blocks the calling
// thread. A false result can come from ending, submitting or waiting.
bool vk_one_shot_end(Renderer* r, VkCommandBuffer cb) {
    bool ok = true;
    VkResult res = g_vk.vkEndCommandBuffer(cb);
    if (res != VK_SUCCESS) {
        base::vitral_log("EndCommandBuffer (upload): %s", vk_result_name(res));
        ok = false;
    }
    // A buffer whose recording failed must not be submitted, but it still goes through the wait
    // and the free below.
    if (ok) {
        VkSubmitInfo si{};
        si.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
        si.commandBufferCount = 1;
        si.pCommandBuffers = &cb;
        res = g_vk.vkQueueSubmit(r->queue, 1, &si, VK_NULL_HANDLE);
        if (res != VK_SUCCESS) {
            base::vitral_log("QueueSubmit (upload): %s", vk_result_name(res));
            ok = false;
        }
    }
    // Also after a failed submission: nothing may still use the buffer
    // when it is freed.
    res = g_vk.vkQueueWaitIdle(r->queue);
    if (res != VK_SUCCESS) {
        base::vitral_log("QueueWaitIdle: %s", vk_result_name(res));
        ok = false;
    }
    g_vk.vkFreeCommandBuffers(r->device, r->device_cmd_pool, 1, &cb);
    return ok;
}

// Expects p to hold null handles, since existing ones would be overwritten without being
// destroyed. The order matters: the pipeline layout needs the set layout, and the pipeline needs
// the modules and the pipeline layout. After false, pipeline_destroy can be called because it
// skips whatever is still null.
bool pipeline_init(Pipeline* p, Renderer* r) {
    VkResult res;
    // The shader sizes are in bytes, so dividing by 4 gives the word count the span expects.
    if (!vk_make_shader_module(r, base::Span<const uint32_t>(g_ui_vert_spv, g_ui_vert_spv_size / 4),
                               &p->vert_module))
        return false;
    if (!vk_make_shader_module(r, base::Span<const uint32_t>(g_ui_frag_spv, g_ui_frag_spv_size / 4),
                               &p->frag_module)) {
        g_vk.vkDestroyShaderModule(r->device, p->vert_module, nullptr);
        p->vert_module = VK_NULL_HANDLE;
        return false;
    }

    // One combined image and sampler per set, visible to the fragment stage. This must match the
    // binding the fragment shader declares.
    VkDescriptorSetLayoutBinding binding{};
    binding.binding = 0;
    binding.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    binding.descriptorCount = 1;
    binding.stageFlags = VK_SHADER_STAGE_FRAGMENT_BIT;
    VkDescriptorSetLayoutCreateInfo li{};
    li.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    li.bindingCount = 1;
    li.pBindings = &binding;
    res = g_vk.vkCreateDescriptorSetLayout(r->device, &li, nullptr, &p->dset_layout);
    if (res != VK_SUCCESS) {
        base::vitral_log("CreateDescriptorSetLayout: %s", vk_result_name(res));
        p->dset_layout = VK_NULL_HANDLE;
        return false;
    }

    if (!vk_make_set_pool(r, PIPELINE_MAX_SETS, nullptr, &p->dset_pool)) return false;

    // Offset 0 and 16 bytes, for the vertex stage only. Push calls made with this layout have to
    // use the same stage and stay within that range.
    VkPushConstantRange pcr{VK_SHADER_STAGE_VERTEX_BIT, 0, 16};
    VkPipelineLayoutCreateInfo pli{};
    pli.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    pli.setLayoutCount = 1;
    pli.pSetLayouts = &p->dset_layout;
    pli.pushConstantRangeCount = 1;
    pli.pPushConstantRanges = &pcr;
    res = g_vk.vkCreatePipelineLayout(r->device, &pli, nullptr, &p->pipe_layout);
    if (res != VK_SUCCESS) {
        base::vitral_log("CreatePipelineLayout: %s", vk_result_name(res));
        p->pipe_layout = VK_NULL_HANDLE;
        return false;
    }

    VkPipelineShaderStageCreateInfo stages[2]{};
    stages[0].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
    stages[0].module = p->vert_module;
    stages[0].pName = "main";
    stages[1].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    stages[1].module = p->frag_module;
    stages[1].pName = "main";

    // One vertex is read per sizeof(Vertex) bytes. Offsets follow the struct by themselves, but
    // locations and formats do not: adding or retyping a field also means changing this table, the
    // attribute count below and the vertex shader's inputs.
    VkVertexInputBindingDescription vb{0, sizeof(Vertex), VK_VERTEX_INPUT_RATE_VERTEX};
    const VkVertexInputAttributeDescription attrs[7] = {
        {0, 0, VK_FORMAT_R32G32_SFLOAT, (uint32_t)offsetof(Vertex, pos)},
        {1, 0, VK_FORMAT_R32G32B32A32_SFLOAT, (uint32_t)offsetof(Vertex, color)},
        {2, 0, VK_FORMAT_R32G32_SFLOAT, (uint32_t)offsetof(Vertex, center)},
        {3, 0, VK_FORMAT_R32G32_SFLOAT, (uint32_t)offsetof(Vertex, half_size)},
        {4, 0, VK_FORMAT_R32_SFLOAT, (uint32_t)offsetof(Vertex, radius)},
        {5, 0, VK_FORMAT_R32_SFLOAT, (uint32_t)offsetof(Vertex, kind)},
        {6, 0, VK_FORMAT_R32G32_SFLOAT, (uint32_t)offsetof(Vertex, uv)},
    };
    VkPipelineVertexInputStateCreateInfo vi{};
    vi.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
    vi.vertexBindingDescriptionCount = 1;
    vi.pVertexBindingDescriptions = &vb;
    vi.vertexAttributeDescriptionCount = 7;
    vi.pVertexAttributeDescriptions = attrs;

    VkPipelineInputAssemblyStateCreateInfo ia{};
    ia.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
    ia.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    ia.primitiveRestartEnable = VK_FALSE;

    // The viewport and scissor have a count but no values, because both are dynamic state and must
    // be set in the command buffer before drawing.
    VkPipelineViewportStateCreateInfo vps{};
    vps.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
    vps.viewportCount = 1;
    vps.scissorCount = 1;

    VkPipelineRasterizationStateCreateInfo rs{};
    rs.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
    rs.polygonMode = VK_POLYGON_MODE_FILL;
    // With culling off, a quad is drawn whichever way its corners wind.
    rs.cullMode = VK_CULL_MODE_NONE;
    rs.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
    rs.lineWidth = 1.0f;

    VkPipelineMultisampleStateCreateInfo ms{};
    ms.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
    ms.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;

    // Colours are straight alpha, so the source colour is scaled by its alpha here. The alpha
    // channel uses ONE instead, which accumulates coverage: 0.5 drawn over 0.5 gives 0.5 + 0.5 *
    // 0.5 = 0.75, where SRC_ALPHA would give only 0.5.
    VkPipelineColorBlendAttachmentState blend{};
    blend.blendEnable = VK_TRUE;
    blend.srcColorBlendFactor = VK_BLEND_FACTOR_SRC_ALPHA;
    blend.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    blend.colorBlendOp = VK_BLEND_OP_ADD;
    blend.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
    blend.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    blend.alphaBlendOp = VK_BLEND_OP_ADD;
    blend.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT |
                           VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
    VkPipelineColorBlendStateCreateInfo cb{};
    cb.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
    cb.attachmentCount = 1;
    cb.pAttachments = &blend;

    const VkDynamicState dyn_states[2] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
    VkPipelineDynamicStateCreateInfo dyn{};
    dyn.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
    dyn.dynamicStateCount = 2;
    dyn.pDynamicStates = dyn_states;

    // The format is baked into the pipeline and must equal that of the attachment it draws to.
    // With no current target, B8G8R8A8_SRGB is assumed.
    VkFormat color_format = r->cur ? r->cur->swap_format : VK_FORMAT_B8G8R8A8_SRGB;
    VkPipelineRenderingCreateInfo rendering{};
    rendering.sType = VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO;
    rendering.colorAttachmentCount = 1;
    rendering.pColorAttachmentFormats = &color_format;

    VkGraphicsPipelineCreateInfo gi{};
    gi.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
    // Chaining the rendering info takes the place of a render pass, so the pipeline is used with
    // dynamic rendering, and renderPass stays null.
    gi.pNext = &rendering;
    gi.stageCount = 2;
    gi.pStages = stages;
    gi.pVertexInputState = &vi;
    gi.pInputAssemblyState = &ia;
    gi.pViewportState = &vps;
    gi.pRasterizationState = &rs;
    gi.pMultisampleState = &ms;
    gi.pColorBlendState = &cb;
    gi.pDynamicState = &dyn;
    gi.layout = p->pipe_layout;
    res = g_vk.vkCreateGraphicsPipelines(r->device, VK_NULL_HANDLE, 1, &gi, nullptr, &p->pipeline);
    if (res != VK_SUCCESS) {
        base::vitral_log("CreateGraphicsPipelines: %s", vk_result_name(res));
        p->pipeline = VK_NULL_HANDLE;
        return false;
    }

    VkSamplerCreateInfo si{};
    si.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
    si.magFilter = VK_FILTER_LINEAR;
    si.minFilter = VK_FILTER_LINEAR;
    si.mipmapMode = VK_SAMPLER_MIPMAP_MODE_LINEAR;
    // Clamping stops linear filtering at a texture's edge from blending in texels of the opposite
    // edge.
    si.addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    si.addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    si.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    si.mipLodBias = 0;
    si.anisotropyEnable = VK_FALSE;
    si.compareEnable = VK_FALSE;
    si.minLod = 0;
    si.maxLod = 32;
    si.borderColor = VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK;
    si.unnormalizedCoordinates = VK_FALSE;
    res = g_vk.vkCreateSampler(r->device, &si, nullptr, &p->sampler);
    if (res != VK_SUCCESS) {
        base::vitral_log("CreateSampler: %s", vk_result_name(res));
        p->sampler = VK_NULL_HANDLE;
        return false;
    }
    return true;
}

// Needs the device still alive and the GPU finished with these objects. With no device it returns
// and leaves p as it is; otherwise p is reset to nulls, so a second call destroys nothing.
void pipeline_destroy(Pipeline* p, Renderer* r) {
    if (!r->device) return;
    VkDevice d = r->device;
    if (p->sampler) g_vk.vkDestroySampler(d, p->sampler, nullptr);
    // Destroying the pool frees the sets allocated from it, so descriptor sets held elsewhere
    // become invalid here.
    if (p->dset_pool) g_vk.vkDestroyDescriptorPool(d, p->dset_pool, nullptr);
    if (p->dset_layout) g_vk.vkDestroyDescriptorSetLayout(d, p->dset_layout, nullptr);
    if (p->pipeline) g_vk.vkDestroyPipeline(d, p->pipeline, nullptr);
    if (p->pipe_layout) g_vk.vkDestroyPipelineLayout(d, p->pipe_layout, nullptr);
    if (p->vert_module) g_vk.vkDestroyShaderModule(d, p->vert_module, nullptr);
    if (p->frag_module) g_vk.vkDestroyShaderModule(d, p->frag_module, nullptr);
    *p = Pipeline{};
}

}  // namespace vitral
