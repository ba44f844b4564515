// Seat input, cursor and key repeat of the platform library.
//
// Section index
//   [state]     module state
//   [seat]      capabilities: pointer and keyboard come and go
//   [pointer]   pointer listener, cursor image on enter
//   [keyboard]  keymap, keys, modifiers, repeat info
//   [repeat]    client-side key repeat, run by the pump
//   [cursor]    cursor theme and surface
//
// A compositor makes a seat's pointer or keyboard object inert when that
// capability goes away; one created then would never deliver anything again.
// So each object lives exactly while its capability bit is set: released
// when the bit clears, created anew when it returns.
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-cursor.h>
#include <xkbcommon/xkbcommon.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "wl/shim.h"
#include "wl/shim_state.h"

// ---- [state] ----------------------------------------------------------------
static wl_pointer* g_pointer;          // while the seat reports a pointer
static wl_keyboard* g_keyboard;        // while the seat reports a keyboard
static bool g_ptr_over;                // the pointer is inside one of our surfaces
static bool g_kb_focus;                // one of our surfaces has keyboard focus

static xkb_context* g_xkb_ctx;         // created on the first keymap, kept
static xkb_keymap* g_xkb_keymap;       // the current keymap, or null
static xkb_state* g_xkb_state;         // its state, or null
static xkb_mod_index_t g_mod_shift = XKB_MOD_INVALID;  // indices in the current keymap
static xkb_mod_index_t g_mod_ctrl = XKB_MOD_INVALID;
static xkb_mod_index_t g_mod_alt = XKB_MOD_INVALID;
static xkb_mod_index_t g_mod_super = XKB_MOD_INVALID;

static int g_rpt_rate = 25;            // repeats per second (0: no repeat)
static int g_rpt_delay = 400;          // ms from press to the first repeat
static uint32_t g_rpt_kc;              // xkb keycode being repeated, 0 = none
static int64_t g_rpt_next_ms;          // monotonic ms of the next repeat

static wl_cursor_theme* g_cursor_theme;  // the loaded theme, or null
static wl_cursor* g_cursor;              // "left_ptr" or "default", or null
static wl_surface* g_cursor_surface;     // shows the cursor image

static constexpr int KL_CURSOR_SIZE_DEFAULT = 24;
static constexpr int KL_REPEAT_FALLBACK_MS = 40;

// Fixed-point 24.8 to double.
static double fixed_to_double(wl_fixed_t v) { return (int32_t)v * 0.00390625; }

// ---- [pointer] --------------------------------------------------------------
static void ptr_enter(void*, wl_pointer* pointer, uint32_t serial, wl_surface*, wl_fixed_t x,
                      wl_fixed_t y) {
    g_ptr_over = true;
    if (g_cursor && g_cursor_surface && g_cursor->image_count > 0) {
        wl_cursor_image* image = g_cursor->images[0];
        wl_buffer* buffer = wl_cursor_image_get_buffer(image);
        if (buffer) {
            wl_pointer_set_cursor(pointer, serial, g_cursor_surface, (int32_t)image->hotspot_x,
                                  (int32_t)image->hotspot_y);
            wl_surface_attach(g_cursor_surface, buffer, 0, 0);
            wl_surface_damage(g_cursor_surface, 0, 0, (int32_t)image->width, (int32_t)image->height);
            wl_surface_commit(g_cursor_surface);
        }
    }
    if (g_on_motion) g_on_motion(fixed_to_double(x), fixed_to_double(y));
}

static void ptr_leave(void*, wl_pointer*, uint32_t, wl_surface*) {
    g_ptr_over = false;
    if (g_on_leave) g_on_leave();
}

static void ptr_motion(void*, wl_pointer*, uint32_t, wl_fixed_t x, wl_fixed_t y) {
    if (g_on_motion) g_on_motion(fixed_to_double(x), fixed_to_double(y));
}

static void ptr_button(void*, wl_pointer*, uint32_t, uint32_t, uint32_t button, uint32_t state) {
    if (g_on_button) g_on_button(button, state == WL_POINTER_BUTTON_STATE_PRESSED ? 1 : 0);
}

static void ptr_axis(void*, wl_pointer*, uint32_t, uint32_t axis, wl_fixed_t value) {
    if (!g_on_axis) return;
    double v = fixed_to_double(value);
    if (axis == WL_POINTER_AXIS_VERTICAL_SCROLL) g_on_axis(0, v);
    else g_on_axis(v, 0);
}

// The seat is bound at version 1, so these never arrive; they are set all
// the same, so that a later version bump cannot call an empty slot.
static void ptr_frame(void*, wl_pointer*) {}
static void ptr_axis_source(void*, wl_pointer*, uint32_t) {}
static void ptr_axis_stop(void*, wl_pointer*, uint32_t, uint32_t) {}
static void ptr_axis_discrete(void*, wl_pointer*, uint32_t, int32_t) {}
#ifdef WL_POINTER_AXIS_VALUE120_SINCE_VERSION
static void ptr_axis_value120(void*, wl_pointer*, uint32_t, int32_t) {}
#endif
#ifdef WL_POINTER_AXIS_RELATIVE_DIRECTION_SINCE_VERSION
static void ptr_axis_relative_direction(void*, wl_pointer*, uint32_t, uint32_t) {}
#endif

static const wl_pointer_listener ptr_listener = {
    .enter = ptr_enter,
    .leave = ptr_leave,
    .motion = ptr_motion,
    .button = ptr_button,
    .axis = ptr_axis,
    .frame = ptr_frame,
    .axis_source = ptr_axis_source,
    .axis_stop = ptr_axis_stop,
    .axis_discrete = ptr_axis_discrete,
#ifdef WL_POINTER_AXIS_VALUE120_SINCE_VERSION
    .axis_value120 = ptr_axis_value120,
#endif
#ifdef WL_POINTER_AXIS_RELATIVE_DIRECTION_SINCE_VERSION
    .axis_relative_direction = ptr_axis_relative_direction,
#endif
};

// ---- [keyboard] -------------------------------------------------------------
static void keymap_install(xkb_keymap* keymap) {
    xkb_state* state = xkb_state_new(keymap);
    if (!state) {
        xkb_keymap_unref(keymap);
        return;
    }
    if (g_xkb_state) xkb_state_unref(g_xkb_state);
    if (g_xkb_keymap) xkb_keymap_unref(g_xkb_keymap);
    g_xkb_keymap = keymap;
    g_xkb_state = state;
    g_mod_shift = xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_SHIFT);
    g_mod_ctrl = xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_CTRL);
    g_mod_alt = xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_ALT);
    g_mod_super = xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_LOGO);
}

static void kb_keymap(void*, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size) {
    if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 || size == 0) {
        close(fd);
        return;
    }
    void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map == MAP_FAILED) {
        close(fd);
        return;
    }
    if (!g_xkb_ctx) g_xkb_ctx = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    xkb_keymap* keymap = nullptr;
    if (g_xkb_ctx) {
        // The text may or may not carry its NUL inside `size`: compile it by
        // length, without the NUL, so both forms work and nothing is read
        // beyond the mapping.
        const char* text = (const char*)map;
        size_t len = size;
        while (len > 0 && text[len - 1] == 0) len--;
        keymap = xkb_keymap_new_from_buffer(g_xkb_ctx, text, len, XKB_KEYMAP_FORMAT_TEXT_V1,
                                            XKB_KEYMAP_COMPILE_NO_FLAGS);
    }
    munmap(map, size);
    close(fd);
    // A keymap that does not compile leaves the previous one in place.
    if (keymap) keymap_install(keymap);
}

static void kb_enter(void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {
    // Keys already held at enter are not reported.
    g_kb_focus = true;
}

static void kb_leave(void*, wl_keyboard*, uint32_t, wl_surface*) {
    g_kb_focus = false;
    g_rpt_kc = 0;
    if (g_on_kb_leave) g_on_kb_leave();
}

// The keysym and UTF-8 text of an xkb keycode in the current state.
static uint32_t key_lookup(uint32_t keycode, char (&text)[KL_KEY_TEXT]) {
    text[0] = 0;
    xkb_state_key_get_utf8(g_xkb_state, keycode, text, sizeof text);
    return xkb_state_key_get_one_sym(g_xkb_state, keycode);
}

static void kb_key(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t key, uint32_t state) {
    if (!g_xkb_state || !g_on_key) return;
    uint32_t keycode = key + 8;
    char text[KL_KEY_TEXT];
    text[0] = 0;
    if (state == WL_KEYBOARD_KEY_STATE_PRESSED) {
        uint32_t sym = key_lookup(keycode, text);
        if (g_rpt_rate > 0 && g_xkb_keymap && xkb_keymap_key_repeats(g_xkb_keymap, keycode)) {
            g_rpt_kc = keycode;
            g_rpt_next_ms = kl_now_ms() + g_rpt_delay;
        } else {
            g_rpt_kc = 0;
        }
        g_on_key(sym, text, 1);
    } else {
        uint32_t sym = xkb_state_key_get_one_sym(g_xkb_state, keycode);
        if (g_rpt_kc == keycode) g_rpt_kc = 0;
        g_on_key(sym, text, 0);
    }
}

static bool mod_active(xkb_mod_index_t index) {
    return index != XKB_MOD_INVALID &&
           xkb_state_mod_index_is_active(g_xkb_state, index, XKB_STATE_MODS_EFFECTIVE) > 0;
}

static void kb_modifiers(void*, wl_keyboard*, uint32_t, uint32_t depressed, uint32_t latched,
                         uint32_t locked, uint32_t group) {
    if (!g_xkb_state) return;
    xkb_state_update_mask(g_xkb_state, depressed, latched, locked, 0, 0, group);
    if (!g_on_mods) return;
    uint32_t mask = 0;
    if (mod_active(g_mod_shift)) mask |= 1;
    if (mod_active(g_mod_ctrl)) mask |= 2;
    if (mod_active(g_mod_alt)) mask |= 4;
    if (mod_active(g_mod_super)) mask |= 8;
    g_on_mods(mask);
}

static void kb_repeat_info(void*, wl_keyboard*, int32_t rate, int32_t delay) {
    g_rpt_rate = rate;
    g_rpt_delay = delay;
}

static const wl_keyboard_listener kb_listener = {
    .keymap = kb_keymap,
    .enter = kb_enter,
    .leave = kb_leave,
    .key = kb_key,
    .modifiers = kb_modifiers,
    .repeat_info = kb_repeat_info,
};

// ---- [seat] -----------------------------------------------------------------
// Releases the pointer: from version 3 on the compositor is told, below
// that only the proxy goes (the compositor has made its side inert already).
static void pointer_drop() {
    if (wl_proxy_get_version((wl_proxy*)g_pointer) >= WL_POINTER_RELEASE_SINCE_VERSION)
        wl_pointer_release(g_pointer);
    else
        wl_pointer_destroy(g_pointer);
    g_pointer = nullptr;
    // A pointer that disappears while over us has left.
    if (g_ptr_over) {
        g_ptr_over = false;
        if (g_on_leave) g_on_leave();
    }
}

static void keyboard_drop() {
    if (wl_proxy_get_version((wl_proxy*)g_keyboard) >= WL_KEYBOARD_RELEASE_SINCE_VERSION)
        wl_keyboard_release(g_keyboard);
    else
        wl_keyboard_destroy(g_keyboard);
    g_keyboard = nullptr;
    g_rpt_kc = 0;
    if (g_kb_focus) {
        g_kb_focus = false;
        if (g_on_kb_leave) g_on_kb_leave();
    }
}

static void seat_capabilities(void*, wl_seat* seat, uint32_t caps) {
    bool has_pointer = caps & WL_SEAT_CAPABILITY_POINTER;
    bool has_keyboard = caps & WL_SEAT_CAPABILITY_KEYBOARD;
    if (has_pointer && !g_pointer) {
        g_pointer = wl_seat_get_pointer(seat);
        if (g_pointer) wl_pointer_add_listener(g_pointer, &ptr_listener, nullptr);
    } else if (!has_pointer && g_pointer) {
        pointer_drop();
    }
    if (has_keyboard && !g_keyboard) {
        g_keyboard = wl_seat_get_keyboard(seat);
        if (g_keyboard) wl_keyboard_add_listener(g_keyboard, &kb_listener, nullptr);
    } else if (!has_keyboard && g_keyboard) {
        keyboard_drop();
    }
    // Touch is ignored.
}

static void seat_name(void*, wl_seat*, const char*) {}

static const wl_seat_listener seat_listener = {
    .capabilities = seat_capabilities,
    .name = seat_name,
};

int kl_seat_init(wl_seat* seat) {
    if (!seat) return -1;
    return wl_seat_add_listener(seat, &seat_listener, nullptr);
}

// ---- [repeat] ---------------------------------------------------------------
int64_t kl_repeat_deadline_ms() {
    if (g_rpt_kc == 0 || !g_xkb_state || !g_on_key) return -1;
    return g_rpt_next_ms;
}

void kl_repeat_fire() {
    if (g_rpt_kc == 0 || !g_xkb_state || !g_on_key) return;
    int64_t now = kl_now_ms();
    if (now < g_rpt_next_ms) return;
    char text[KL_KEY_TEXT];
    uint32_t sym = key_lookup(g_rpt_kc, text);
    g_on_key(sym, text, 1);
    int interval = g_rpt_rate <= 0 ? KL_REPEAT_FALLBACK_MS : 1000 / g_rpt_rate;
    if (interval < 1) interval = 1;
    // One repeat per pump step at most: a stalled loop gets no burst.
    g_rpt_next_ms += interval;
    if (g_rpt_next_ms < now) g_rpt_next_ms = now + interval;
}

// ---- [cursor] ---------------------------------------------------------------
// XCURSOR_SIZE as a base-10 number; unset, not positive or not starting with
// a number: the default.
static int cursor_size() {
    const char* s = getenv("XCURSOR_SIZE");
    if (!s) return KL_CURSOR_SIZE_DEFAULT;
    errno = 0;
    char* end = nullptr;
    long v = strtol(s, &end, 10);
    if (end == s || v <= 0) return KL_CURSOR_SIZE_DEFAULT;
    if (v > KL_CURSOR_SIZE_MAX || errno == ERANGE) return KL_CURSOR_SIZE_MAX;
    return (int)v;
}

void kl_cursor_init(wl_compositor* compositor, wl_shm* shm) {
    if (!shm) return;
    g_cursor_theme = wl_cursor_theme_load(getenv("XCURSOR_THEME"), cursor_size(), shm);
    if (!g_cursor_theme) return;
    g_cursor = wl_cursor_theme_get_cursor(g_cursor_theme, "left_ptr");
    if (!g_cursor) g_cursor = wl_cursor_theme_get_cursor(g_cursor_theme, "default");
    if (compositor) g_cursor_surface = wl_compositor_create_surface(compositor);
}
