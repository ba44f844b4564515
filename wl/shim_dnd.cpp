// Drag-and-drop receiving of the platform library: the seat's data device
// takes drags that carry "text/uri-list", offers copy and move with copy
// preferred, and on drop reads the list through a pipe and hands it to the
// drop hook. The library is never a drag source and ignores the clipboard.
//
// Offer ownership: an offer announced for a drag belongs to this file from
// its enter until the drag leaves, a later enter replaces it, or it is
// dropped; each of those ends destroys it exactly once and clears
// g_drag_offer, so the next end finds nothing left to destroy.
//
// The list is read inside event dispatch, so the read is bounded: it never
// blocks on the pipe, and it gives up after KL_DROP_DEADLINE_MS in all, so a
// source that keeps its end open cannot hold the event loop. A drop given up
// reaches no hook.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "wl/shim.h"
#include "wl/shim_state.h"

// ---- module state -----------------------------------------------------------
static wl_data_device* g_dd;            // the seat's data device, created once
static wl_display* g_dnd_display;       // flushed before a drop is read
static wl_data_offer* g_drag_offer;     // offer of the drag over the surface
static int g_drag_uri;                  // that offer carries "text/uri-list"
static int g_drag_action;               // last action chosen: 0, 1 copy, 2 move, 4 ask
static double g_drag_x, g_drag_y;       // last drag position, surface pixels
static char g_drop_buf[KL_DROP_MAX + 1];  // text of the last drop plus NUL

static const char URI_LIST[] = "text/uri-list";

// Wire values of wl_data_device_manager.dnd_action.
enum : uint32_t { KL_DND_COPY = 1, KL_DND_MOVE = 2 };

// Versions of wl_data_offer from which set_actions and finish exist.
static constexpr uint32_t OFFER_ACTIONS_SINCE = 3;

// An offer's mark lives in its user data: null until "text/uri-list" is
// announced, then non-null.
static int offer_marked(wl_data_offer* offer) { return wl_data_offer_get_user_data(offer) != nullptr; }

// Ends the current drag's offer, if any.
static void drop_current_offer() {
    if (!g_drag_offer) return;
    wl_data_offer_destroy(g_drag_offer);
    g_drag_offer = nullptr;
}

// ---- offer events -----------------------------------------------------------
static void offer_offer(void*, wl_data_offer* offer, const char* type) {
    if (type && strcmp(type, URI_LIST) == 0) wl_data_offer_set_user_data(offer, (void*)1);
}

static void offer_source_actions(void*, wl_data_offer*, uint32_t) {}

static void offer_action(void*, wl_data_offer*, uint32_t action) { g_drag_action = (int)action; }

static const wl_data_offer_listener offer_listener = {offer_offer, offer_source_actions, offer_action};

// ---- the list read ----------------------------------------------------------

enum class Read_End : uint8_t {
    Complete = 0,  // end of data, or the limit reached
    Gave_Up = 1,   // the deadline passed or the pipe failed
};

// Reads from fd into g_drop_buf until end of data, KL_DROP_MAX bytes, or the
// deadline. *len gets the bytes read; the text is NUL-terminated.
static Read_End read_list(int fd, size_t* len) {
    constexpr size_t cap = KL_DROP_MAX;
    size_t p = 0;
    Read_End end = Read_End::Complete;
    int64_t deadline = kl_now_ms() + KL_DROP_DEADLINE_MS;
    while (p < cap) {
        ssize_t n = read(fd, g_drop_buf + p, cap - p);
        if (n > 0) {
            p += (size_t)n;
            continue;
        }
        if (n == 0) break;
        if (errno == EINTR) continue;
        if (errno != EAGAIN) {
            // A list that ended in an error is incomplete: a cut path
            // could name another file.
            end = Read_End::Gave_Up;
            break;
        }
        int64_t left = deadline - kl_now_ms();
        if (left <= 0) {
            end = Read_End::Gave_Up;
            break;
        }
        pollfd pfd = {fd, POLLIN, 0};
        int r = poll(&pfd, 1, (int)left);
        if (r < 0 && errno != EINTR) {
            end = Read_End::Gave_Up;
            break;
        }
        // Ready, hung up, interrupted or timed out: the next read or the
        // deadline test above decides.
    }
    g_drop_buf[p] = 0;
    *len = p;
    return end;
}

// ---- data-device events -----------------------------------------------------
static void dd_data_offer(void*, wl_data_device*, wl_data_offer* offer) {
    wl_data_offer_add_listener(offer, &offer_listener, nullptr);
}

static void dd_enter(void*, wl_data_device*, uint32_t serial, wl_surface*, wl_fixed_t x, wl_fixed_t y,
                     wl_data_offer* offer) {
    // An enter without a leave before it ends the earlier drag's offer.
    if (g_drag_offer != offer) drop_current_offer();
    g_drag_offer = offer;
    g_drag_x = wl_fixed_to_double(x);
    g_drag_y = wl_fixed_to_double(y);
    g_drag_action = 0;
    if (!offer) {
        g_drag_uri = 0;
        return;
    }
    g_drag_uri = offer_marked(offer);
    // No type tells the source that nothing would be taken.
    wl_data_offer_accept(offer, serial, g_drag_uri ? URI_LIST : nullptr);
    if (wl_data_offer_get_version(offer) >= OFFER_ACTIONS_SINCE)
        wl_data_offer_set_actions(offer, KL_DND_COPY | KL_DND_MOVE, KL_DND_COPY);
}

static void dd_leave(void*, wl_data_device*) { drop_current_offer(); }

static void dd_motion(void*, wl_data_device*, uint32_t, wl_fixed_t x, wl_fixed_t y) {
    g_drag_x = wl_fixed_to_double(x);
    g_drag_y = wl_fixed_to_double(y);
}

static void dd_drop(void*, wl_data_device*) {
    wl_data_offer* offer = g_drag_offer;
    // An offer without a URI list stays current; its leave ends it.
    if (!offer || !offer_marked(offer)) return;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    wl_data_offer_receive(offer, URI_LIST, fds[1]);
    close(fds[1]);
    // The request must reach the compositor before anything can arrive.
    wl_display_flush(g_dnd_display);
    fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    size_t len = 0;
    Read_End end = read_list(fds[0], &len);
    close(fds[0]);
    // finish tells the source that the drop succeeded (a move source may
    // then delete its data); an offer given up is destroyed unfinished,
    // which the compositor reports to the source as cancelled.
    if (end == Read_End::Complete && wl_data_offer_get_version(offer) >= OFFER_ACTIONS_SINCE)
        wl_data_offer_finish(offer);
    drop_current_offer();
    if (end == Read_End::Complete && len > 0 && g_on_drop)
        g_on_drop(g_drop_buf, g_drag_action == (int)KL_DND_MOVE ? 1 : 0, g_drag_x, g_drag_y);
}

static void dd_selection(void*, wl_data_device*, wl_data_offer* offer) {
    if (offer) wl_data_offer_destroy(offer);
}

static const wl_data_device_listener dd_listener = {dd_data_offer, dd_enter, dd_leave,
                                                    dd_motion,     dd_drop,  dd_selection};

// ---- [dnd] ------------------------------------------------------------------
void kl_dnd_init(wl_data_device_manager* ddm, wl_seat* seat, wl_display* display) {
    if (!ddm || !seat || g_dd) return;
    g_dnd_display = display;
    g_dd = wl_data_device_manager_get_data_device(ddm, seat);
    wl_data_device_add_listener(g_dd, &dd_listener, nullptr);
}
