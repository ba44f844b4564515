// Hooks, registry, outputs and surfaces of the platform library.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "wl/shim.h"
#include "wl/shim_state.h"
#include "wlr-layer-shell-unstable-v1-client.h"

// ---- module state -----------------------------------------------------------
kl_global_fn g_on_global;
kl_configure_fn g_on_configure;
kl_closed_fn g_on_closed;
kl_motion_fn g_on_motion;
kl_button_fn g_on_button;
kl_axis_fn g_on_axis;
kl_leave_fn g_on_leave;
kl_key_fn g_on_key;
kl_mods_fn g_on_mods;
kl_kb_leave_fn g_on_kb_leave;
kl_drop_fn g_on_drop;
kl_session_fd_fn g_on_session_fd;
kl_session_dispatch_fn g_on_session_dispatch;

// The proxy pointer is the key by which a name event finds its entry. Entries are appended and
// stay in place, so an index below the count keeps meaning the same output.
struct Kl_Output {
    wl_output* proxy;                 // the bound wl_output
    char name[KL_OUTPUT_NAME_MAX];    // from its name event; empty until then
};
// Filled from the front: only the first g_output_count entries hold a proxy, and the lookups below
// stop there.
static Kl_Output g_outputs[KL_MAX_OUTPUTS];
static int g_output_count;

// ---- [hooks] ----------------------------------------------------------------
void kl_set_handlers(kl_global_fn on_global, kl_configure_fn on_configure, kl_closed_fn on_closed) {
    // Must run before the registry's first dispatch: the compositor announces the existing globals
    // once, and an announcement that meets an empty slot is lost. A later call replaces all three
    // hooks, and null empties a slot.
    g_on_global = on_global;
    g_on_configure = on_configure;
    g_on_closed = on_closed;
}

void kl_set_pointer_handlers(kl_motion_fn on_motion, kl_button_fn on_button, kl_axis_fn on_axis) {
    g_on_motion = on_motion;
    g_on_button = on_button;
    g_on_axis = on_axis;
}

void kl_set_pointer_leave(kl_leave_fn on_leave) { g_on_leave = on_leave; }
void kl_set_kb_leave(kl_kb_leave_fn on_kb_leave) { g_on_kb_leave = on_kb_leave; }

void kl_set_keyboard_handlers(kl_key_fn on_key, kl_mods_fn on_mods) {
    // The two slots differ when empty: without on_key, kb_key returns before it arms a repeat,
    // while kb_modifiers still updates the xkb state without on_mods, so later key lookups stay
    // right.
    g_on_key = on_key;
    g_on_mods = on_mods;
}

void kl_set_drop(kl_drop_fn on_drop) { g_on_drop = on_drop; }

void kl_set_session_handlers(kl_session_fd_fn session_fd, kl_session_dispatch_fn session_dispatch) {
    g_on_session_fd = session_fd;
    g_on_session_dispatch = session_dispatch;
}

// ---- [registry] -------------------------------------------------------------
static void reg_global(void*, wl_registry*, uint32_t name, const char* interface, uint32_t version) {
    // The interface string belongs to the event being dispatched; a hook that needs it after
    // returning has to copy it.
    if (g_on_global) g_on_global(name, interface, version);
}

// Globals that disappear are not noticed: outputs keep their entries.
static void reg_global_remove(void*, wl_registry*, uint32_t) {}

// libwayland keeps the pointer to a listener and makes no copy, so the table needs static
// lifetime.
static const wl_registry_listener reg_listener = {reg_global, reg_global_remove};

wl_registry* kl_get_registry(wl_display* display) { return wl_display_get_registry(display); }

// Returns 0, or -1 if the registry already has a listener. Events are delivered only on dispatch,
// so nothing is missed between kl_get_registry and this call.
int kl_registry_add_listener(wl_registry* registry) {
    return wl_registry_add_listener(registry, &reg_listener, nullptr);
}

// ---- [outputs] --------------------------------------------------------------
static void out_geometry(void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t,
                         const char*, const char*, int32_t) {}
// The unused events still need functions, because libwayland cannot dispatch an event to a null
// slot.
static void out_mode(void*, wl_output*, uint32_t, int32_t, int32_t, int32_t) {}
static void out_done(void*, wl_output*) {}
static void out_scale(void*, wl_output*, int32_t) {}

static void out_name(void*, wl_output* output, const char* name) {
    // The listener carries no user data, so the entry is found by comparing proxies; the table is
    // small enough for a linear search.
    for (int i = 0; i < g_output_count; i++) {
        if (g_outputs[i].proxy != output) continue;
        // A later name event overwrites; long names are cut to 63 bytes.
        size_t n = name ? strnlen(name, KL_OUTPUT_NAME_MAX - 1) : 0;
        memcpy(g_outputs[i].name, name, n);
        // The copy leaves room for this terminator: of a 70-byte name, bytes 0 to 62 are kept and
        // the zero lands at index 63.
        g_outputs[i].name[n] = 0;
        return;
    }
}

static void out_description(void*, wl_output*, const char*) {}

// Slots follow the protocol's event order. Name and description arrive only from wl_output version
// 4 on, so an output bound lower keeps its empty name and kl_output_by_name cannot find it.
static const wl_output_listener out_listener = {out_geometry, out_mode,  out_done,
                                                out_scale,    out_name,  out_description};

// The kind decides the real type behind the returned pointer, and the caller must cast to that
// type. The version goes through unchecked, so the caller has to keep it within what the
// compositor announced. An unknown kind gives null and sends no request.
void* kl_registry_bind(wl_registry* registry, uint32_t name, int kind, uint32_t version) {
    switch (kind) {
    case KL_BIND_COMPOSITOR:
        return wl_registry_bind(registry, name, &wl_compositor_interface, version);
    case KL_BIND_SHM:
        return wl_registry_bind(registry, name, &wl_shm_interface, version);
    case KL_BIND_LAYER_SHELL:
        return wl_registry_bind(registry, name, &zwlr_layer_shell_v1_interface, version);
    case KL_BIND_SEAT:
        return wl_registry_bind(registry, name, &wl_seat_interface, version);
    case KL_BIND_OUTPUT: {
        auto* out = (wl_output*)wl_registry_bind(registry, name, &wl_output_interface, version);
        // A 17th output is bound but neither recorded nor listened to.
        if (out && g_output_count < KL_MAX_OUTPUTS) {
            // The entry is complete before the listener is attached, and out_name finds it because
            // the count already includes it.
            g_outputs[g_output_count].proxy = out;
            g_outputs[g_output_count].name[0] = 0;
            g_output_count++;
            wl_output_add_listener(out, &out_listener, nullptr);
        }
        return out;
    }
    case KL_BIND_DATA_DEVICE_MANAGER:
        return wl_registry_bind(registry, name, &wl_data_device_manager_interface, version);
    default:
        return nullptr;
    }
}

wl_output* kl_output_by_name(const char* name) {
    // An output whose name has not arrived is stored with an empty name, so an empty search would
    // match it; it is refused here instead. Of two equal names the one bound first wins.
    if (!name || !name[0]) return nullptr;
    for (int i = 0; i < g_output_count; i++)
        if (strcmp(g_outputs[i].name, name) == 0) return g_outputs[i].proxy;
    return nullptr;
}

int kl_output_count() { return g_output_count; }

const char* kl_output_name(int index) {
    // An index out of range and an output still without a name both give an empty string.
    // Otherwise the result points into the table, and a later name event changes the text under
    // it.
    if (index < 0 || index >= g_output_count) return "";
    return g_outputs[index].name;
}

// ---- [surfaces] -------------------------------------------------------------
static void ls_configure(void*, zwlr_layer_surface_v1*, uint32_t serial, uint32_t w, uint32_t h) {
    // The hook's owner acknowledges; the library does not.
    if (g_on_configure) g_on_configure(serial, w, h);
}

static void ls_closed(void*, zwlr_layer_surface_v1*) {
    if (g_on_closed) g_on_closed();
}

static const zwlr_layer_surface_v1_listener ls_listener = {ls_configure, ls_closed};

wl_surface* kl_create_surface(wl_compositor* compositor) {
    return wl_compositor_create_surface(compositor);
}

zwlr_layer_surface_v1* kl_get_layer_surface_on(zwlr_layer_shell_v1* shell, wl_surface* surface,
                                               wl_output* output, uint32_t layer,
                                               const char* name_space) {
    zwlr_layer_surface_v1* ls =
        zwlr_layer_shell_v1_get_layer_surface(shell, surface, output, layer, name_space);
    // Attached before the caller commits the surface, since that first commit is what makes the
    // compositor send a configure.
    zwlr_layer_surface_v1_add_listener(ls, &ls_listener, nullptr);
    return ls;
}

zwlr_layer_surface_v1* kl_get_layer_surface(zwlr_layer_shell_v1* shell, wl_surface* surface,
                                            uint32_t layer, const char* name_space) {
    // A null output leaves the choice of output to the compositor.
    return kl_get_layer_surface_on(shell, surface, nullptr, layer, name_space);
}

// Size, anchor, exclusive zone and keyboard mode are pending state: they take effect with the next
// kl_surface_commit.
void kl_ls_set_size(zwlr_layer_surface_v1* ls, uint32_t w, uint32_t h) {
    zwlr_layer_surface_v1_set_size(ls, w, h);
}
void kl_ls_set_anchor(zwlr_layer_surface_v1* ls, uint32_t mask) {
    zwlr_layer_surface_v1_set_anchor(ls, mask);
}
void kl_ls_set_exclusive(zwlr_layer_surface_v1* ls, int32_t zone) {
    zwlr_layer_surface_v1_set_exclusive_zone(ls, zone);
}
void kl_ls_set_keyboard(zwlr_layer_surface_v1* ls, uint32_t mode) {
    zwlr_layer_surface_v1_set_keyboard_interactivity(ls, mode);
}
// The serial must come from a configure event, and the acknowledgement has to precede the commit
// that answers it.
void kl_ls_ack(zwlr_layer_surface_v1* ls, uint32_t serial) {
    zwlr_layer_surface_v1_ack_configure(ls, serial);
}
void kl_surface_commit(wl_surface* surface) { wl_surface_commit(surface); }

wl_region* kl_create_region(wl_compositor* compositor) {
    return wl_compositor_create_region(compositor);
}
void kl_region_add(wl_region* region, int32_t x, int32_t y, int32_t w, int32_t h) {
    wl_region_add(region, x, y, w, h);
}
// The region is copied, so it may be destroyed right after this call. A null region means the
// whole surface takes input, an empty one that none of it does.
void kl_set_input_region(wl_surface* surface, wl_region* region) {
    wl_surface_set_input_region(surface, region);
}
void kl_region_destroy(wl_region* region) { wl_region_destroy(region); }

// On failure the result is null and out_mapping is left untouched. On success the caller owns both
// the buffer and the mapping, whose length is width * 4 * height.
wl_buffer* kl_create_buffer(wl_shm* shm, int32_t width, int32_t height, void** out_mapping) {
    if (!shm || width < 0 || height < 0) return nullptr;
    // Sizes in 64 bits; the pool takes a 32-bit size and the stride too.
    int64_t stride = (int64_t)width * 4;
    int64_t size = stride * (int64_t)height;
    // 1920 x 1080 gives a stride of 7680 and a size of 8294400, which pass. 32768 x 16384 gives
    // 2147483648, one more than INT32_MAX, and is refused.
    if (stride > INT32_MAX || size > INT32_MAX) return nullptr;
    int fd = memfd_create("kelta-shm", MFD_CLOEXEC);
    if (fd < 0) return nullptr;
    // A new memfd has length zero, and touching a mapping beyond the file's end raises SIGBUS. The
    // added bytes read as zero, so the image starts black.
    if (ftruncate(fd, (off_t)size) < 0) {
        close(fd);
        return nullptr;
    }
    // A zero size fails here, as the mapping of nothing does.
    void* map = mmap(nullptr, (size_t)size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) {
        close(fd);
        return nullptr;
    }
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, (int32_t)size);
    wl_buffer* buf = wl_shm_pool_create_buffer(pool, 0, width, height, (int32_t)stride,
                                               WL_SHM_FORMAT_XRGB8888);
    // The buffer keeps the pool's memory alive on the compositor's side, so the pool can go at
    // once.
    wl_shm_pool_destroy(pool);
    // The mapping outlives the descriptor, and libwayland duplicated it when the pool request was
    // queued.
    close(fd);
    if (out_mapping) *out_mapping = map;
    return buf;
}

void kl_surface_attach_commit(wl_surface* surface, wl_buffer* buffer, int32_t w, int32_t h) {
    // Attach and damage are only pending until the commit, which applies both together; damage
    // left out could keep old pixels on screen.
    wl_surface_attach(surface, buffer, 0, 0);
    wl_surface_damage(surface, 0, 0, w, h);
    wl_surface_commit(surface);
}
