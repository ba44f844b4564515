// Linked into every program of the sanitizer build only.
//
// The Vulkan loader unloads its driver and layers when the last instance is
// destroyed. Allocations those libraries keep for the life of the process
// then show up in LeakSanitizer's exit report with stacks into an unloaded,
// nameless module, which no suppression can name. Pinning the libraries
// (RTLD_NODELETE) keeps their names on the stacks, so tests/lsan.supp can
// suppress exactly the driver's allocations and nothing of ours.
#include <dlfcn.h>

__attribute__((constructor)) static void pin_vulkan_libraries() {
    static const char* const libs[] = {
        "libvulkan_lvp.so",
        "libVkLayer_khronos_validation.so",
    };
    for (const char* lib : libs) dlopen(lib, RTLD_LAZY | RTLD_NODELETE);
}
