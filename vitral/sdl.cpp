#include "vitral/sdl.h"

#include <dlfcn.h>

#include <SDL.h>
#include <SDL_vulkan.h>

#include "base/arena.h"
#include "vitral/vk.h"

namespace vitral {

// SDL is opened on first use, not linked: a host in embedded mode (the
// desktop) never touches it, and loading SDL with the audio, X11 and
// D-Bus libraries it pulls in would cost every start of such a host
// several milliseconds before main. A standalone host has created its SDL
// window already, so the library is loaded by then and this finds it.
struct Sdl_Api {
    decltype(&SDL_Vulkan_GetVkGetInstanceProcAddr) get_proc_addr = nullptr;
    decltype(&SDL_Vulkan_GetInstanceExtensions) instance_extensions = nullptr;
    decltype(&SDL_Vulkan_CreateSurface) create_surface = nullptr;
    decltype(&SDL_DestroyWindow) destroy_window = nullptr;
    decltype(&SDL_GetError) get_error = nullptr;
};

// The entry points, or null when SDL cannot be loaded or lacks one of them.
static const Sdl_Api* sdl_api() {
    static Sdl_Api g_api;
    static int g_state = 0;  // 0 not tried, 1 loaded, -1 unavailable
    if (g_state == 0) {
        g_state = -1;
        if (void* lib = dlopen(SDL_LIBRARY, RTLD_NOW | RTLD_GLOBAL)) {
            g_api.get_proc_addr = reinterpret_cast<decltype(g_api.get_proc_addr)>(
                dlsym(lib, "SDL_Vulkan_GetVkGetInstanceProcAddr"));
            g_api.instance_extensions = reinterpret_cast<decltype(g_api.instance_extensions)>(
                dlsym(lib, "SDL_Vulkan_GetInstanceExtensions"));
            g_api.create_surface =
                reinterpret_cast<decltype(g_api.create_surface)>(dlsym(lib, "SDL_Vulkan_CreateSurface"));
            g_api.destroy_window =
                reinterpret_cast<decltype(g_api.destroy_window)>(dlsym(lib, "SDL_DestroyWindow"));
            g_api.get_error = reinterpret_cast<decltype(g_api.get_error)>(dlsym(lib, "SDL_GetError"));
            if (g_api.get_proc_addr && g_api.instance_extensions && g_api.create_surface &&
                g_api.destroy_window && g_api.get_error)
                g_state = 1;
        }
    }
    return g_state == 1 ? &g_api : nullptr;
}

PFN_vkGetInstanceProcAddr sdl_get_proc_addr() {
    const Sdl_Api* api = sdl_api();
    if (!api) return nullptr;
    return reinterpret_cast<PFN_vkGetInstanceProcAddr>(api->get_proc_addr());
}

bool sdl_instance_extensions(void* window, base::Span<const char* const>* out) {
    const Sdl_Api* api = sdl_api();
    if (!api) return false;
    auto* win = static_cast<SDL_Window*>(window);
    unsigned int n = 0;
    if (!api->instance_extensions(win, &n, nullptr)) return false;
    base::Span<const char*> names = base::arena_array<const char*>(base::g_scratch, n);
    if (names.size() != n) return false;
    if (n > 0 && !api->instance_extensions(win, &n, names.data())) return false;
    *out = base::Span<const char* const>(names.data(), n < names.size() ? n : names.size());
    return true;
}

bool sdl_create_surface(void* window, VkInstance instance, VkSurfaceKHR* out) {
    *out = VK_NULL_HANDLE;
    const Sdl_Api* api = sdl_api();
    return api && api->create_surface(static_cast<SDL_Window*>(window), instance, out) == SDL_TRUE;
}

void sdl_destroy_surface(VkInstance instance, VkSurfaceKHR surface) {
    // SDL2 has no destroy call of its own; SDL3's SDL_Vulkan_DestroySurface
    // does exactly this.
    if (g_vk.vkDestroySurfaceKHR) g_vk.vkDestroySurfaceKHR(instance, surface, nullptr);
}

void sdl_destroy_window(void* window) {
    const Sdl_Api* api = sdl_api();
    if (window && api) api->destroy_window(static_cast<SDL_Window*>(window));
}

const char* sdl_error() {
    const Sdl_Api* api = sdl_api();
    return api ? api->get_error() : "SDL could not be loaded";
}

}  // namespace vitral
