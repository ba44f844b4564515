/*
 * Wraps the SDL2 calls that Vulkan setup and teardown need, passing windows as void pointers so
 * that callers need no SDL types. Failures come back as false, and sdl_error gives SDL's text for
 * those SDL itself reported.
 */
#include "vitral/sdl.h"

#include <SDL.h>
#include <SDL_vulkan.h>

#include "base/arena.h"
#include "vitral/vk.h"

namespace vitral {

PFN_vkGetInstanceProcAddr sdl_get_proc_addr() {
    return reinterpret_cast<PFN_vkGetInstanceProcAddr>(SDL_Vulkan_GetVkGetInstanceProcAddr());
}

bool sdl_instance_extensions(void* window, base::Span<const char* const>* out) {
    auto* win = static_cast<SDL_Window*>(window);
    unsigned int n = 0;
    // The first call, with a null array, only asks for the count; the second fills the names.
    if (!SDL_Vulkan_GetInstanceExtensions(win, &n, nullptr)) return false;
    // The array lives in the scratch arena, so the caller must use the span before that memory is
    // reused.
    base::Span<const char*> names = base::arena_array<const char*>(base::g_scratch, n);
    if (names.size() != n) return false;
    if (n > 0 && !SDL_Vulkan_GetInstanceExtensions(win, &n, names.data())) return false;
    *out = base::Span<const char* const>(names.data(), n < names.size() ? n : names.size());
    return true;
}

bool sdl_create_surface(void* window, VkInstance instance, VkSurfaceKHR* out) {
    *out = VK_NULL_HANDLE;
    return SDL_Vulkan_CreateSurface(static_cast<SDL_Window*>(window), instance, out) == SDL_TRUE;
}

void sdl_destroy_surface(VkInstance instance, VkSurfaceKHR surface) {
    // SDL2 has no destroy call of its own; SDL3's SDL_Vulkan_DestroySurface
    // does exactly this.
    if (g_vk.vkDestroySurfaceKHR) g_vk.vkDestroySurfaceKHR(instance, surface, nullptr);
}

void sdl_destroy_window(void* window) {
    if (window) SDL_DestroyWindow(static_cast<SDL_Window*>(window));
}

const char* sdl_error() { return SDL_GetError(); }

}  // namespace vitral
