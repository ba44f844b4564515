// kelta-fake-compositor: a minimal Wayland compositor on libwayland-server
// for the start-up cases that a real compositor will not produce on demand.
// It offers wl_compositor, wl_shm, wl_seat, wl_output, wl_data_device_manager
// and zwlr_layer_shell_v1, implements just enough of each for a client to
// create and commit a layer surface and to present shared-memory buffers
// (buffers are released and frame callbacks answered at once on commit), and
// logs what the client asks for on stdout, one flushed line each:
//
//   listening NAME                 the socket accepts clients
//   client N connected | client N disconnected   (N counts from 1)
//   bind INTERFACE VERSION
//   sync N                         a client's Nth wl_display.sync (each
//                                  client counts its own; Vulkan drivers
//                                  may open further connections)
//   output_name NAME sync=N        a withheld output name, sent at last
//   get_layer_surface output=NAME|none layer=L namespace=NS
//   set_size W H | set_anchor A | set_exclusive_zone Z | set_margin T R B L
//   set_keyboard_interactivity K | set_layer L | set_exclusive_edge E
//   get_popup | commit | ack_configure SERIAL | destroy layer_surface
//   configure SERIAL W H | closed  (events it sent)
//
// Options (any combination):
//   --socket NAME                socket name in $XDG_RUNTIME_DIR (required)
//   --no-layer-shell, --no-ddm, --no-seat, --no-shm   leave that global out
//   --no-configure               never configure a layer surface
//   --configure WxH[,WxH...]     the sizes of successive configures: the first
//                                on the layer surface's first commit, each
//                                next one once the previous one was acked
//                                (default 1280x720)
//   --closed-on-commit           send closed right after the first configure
//   --closed-after MS            send closed MS ms after the first ack
//   --output-name NAME           the name of the next output (repeatable)
//   --outputs N                  N outputs, named FAKE-1..FAKE-N unless named
//   --output-name-after-syncs N  withhold every output's name until the
//                                client's sync number N+1 arrives, and send it
//                                just before that sync's answer: N round
//                                trips pass without the name, the next one
//                                delivers it
//   --compositor-version V, --shm-version V, --seat-version V,
//   --output-version V, --ddm-version V, --layer-shell-version V
//                                announce that global at version V (also
//                                above what libwayland knows)
//
// It exits when its last client disconnects (after at least one came) and
// on SIGTERM or SIGINT.
#include <signal.h>
#include <time.h>
#include <unistd.h>
#include <wayland-server.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "wlr-layer-shell-unstable-v1-server.h"

namespace {

// ---- State ------------------------------------------------------------------

struct Size {
    uint32_t w = 0, h = 0;
};

struct Options {
    std::string socket;
    bool layer_shell = true, configure = true, closed_on_commit = false;
    bool ddm = true, seat = true, shm = true;
    std::vector<Size> sizes;           // successive configures; empty: 1280x720
    int closed_after_ms = -1;          // -1: never
    std::vector<std::string> names;    // names of the first outputs
    int outputs = 1;
    int name_after_syncs = -1;         // -1: names go out at bind
    int compositor_version = 4, shm_version = 1, seat_version = 1;
    int output_version = 4, ddm_version = 3, layer_shell_version = 4;
};

struct Output {
    std::string name;
    wl_global* global = nullptr;
};

// What is known about one connected client.
struct Client_State {
    wl_client* client = nullptr;
    int number = 0;                       // 1 for the first client, and so on
    int syncs = 0;                        // wl_display.sync requests seen
    std::vector<wl_resource*> unnamed;    // its wl_output resources still owed a name
    wl_listener destroyed{};
};

// A reference to a resource that forgets it when the resource goes away.
struct Resource_Ref {
    wl_resource* res = nullptr;
    wl_listener gone{};
};

struct Layer_Surface;

struct Surface {
    wl_resource* res = nullptr;
    Resource_Ref buffer;                  // attached, not yet committed
    std::vector<wl_resource*> frames;     // callbacks to answer on commit
    Layer_Surface* layer = nullptr;       // its layer-surface role, if any
};

struct Layer_Surface {
    wl_resource* res = nullptr;
    Surface* surface = nullptr;           // null once the wl_surface is gone
    size_t configures_sent = 0;
    uint32_t last_serial = 0;
    bool acked = false;                   // the first ack arrived
    bool closed = false;
    wl_event_source* close_timer = nullptr;
};

Options g_opt;
wl_display* g_display = nullptr;
std::vector<Output> g_outputs;
std::vector<std::unique_ptr<Client_State>> g_clients;
int g_clients_seen = 0;
uint32_t g_next_serial = 1;
// Raised-version copies of core interfaces, for globals announced above
// what this libwayland knows. Addresses must stay fixed.
wl_interface g_iface_copies[8];
int g_iface_copy_count = 0;

void log_line(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void log_line(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vprintf(fmt, ap);
    va_end(ap);
    putchar('\n');
    fflush(stdout);
}

uint32_t now_msec() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint32_t>(ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
}

Client_State* state_of(wl_client* c) {
    for (auto& s : g_clients)
        if (s->client == c) return s.get();
    return nullptr;
}

void ref_gone(wl_listener* l, void*) {
    Resource_Ref* ref = wl_container_of(l, ref, gone);
    ref->res = nullptr;
    wl_list_remove(&ref->gone.link);
}

void ref_clear(Resource_Ref& ref) {
    if (ref.res) wl_list_remove(&ref.gone.link);
    ref.res = nullptr;
}

void ref_set(Resource_Ref& ref, wl_resource* r) {
    ref_clear(ref);
    if (!r) return;
    ref.res = r;
    ref.gone.notify = ref_gone;
    wl_resource_add_destroy_listener(r, &ref.gone);
}

void destroy_request(wl_client*, wl_resource* r) { wl_resource_destroy(r); }

wl_resource* make_resource(wl_client* c, const wl_interface* iface, int version, uint32_t id,
                           const void* impl, void* data, wl_resource_destroy_func_t on_destroy) {
    wl_resource* r = wl_resource_create(c, iface, version, id);
    if (!r) {
        wl_client_post_no_memory(c);
        return nullptr;
    }
    wl_resource_set_implementation(r, impl, data, on_destroy);
    return r;
}

// ---- Buffers, regions, callbacks, surfaces ----------------------------------

const struct wl_buffer_interface buffer_impl = {.destroy = destroy_request};

const struct wl_shm_pool_interface pool_impl = {
    .create_buffer = [](wl_client* c, wl_resource* pool, uint32_t id, int32_t, int32_t, int32_t,
                        int32_t, uint32_t) {
        make_resource(c, &wl_buffer_interface, 1, id, &buffer_impl, nullptr, nullptr);
        (void)pool;
    },
    .destroy = destroy_request,
    .resize = [](wl_client*, wl_resource*, int32_t) {},
};

const struct wl_shm_interface shm_impl = {
    // The pixels are never looked at, so the memory is not mapped.
    .create_pool = [](wl_client* c, wl_resource* shm, uint32_t id, int32_t fd, int32_t) {
        close(fd);
        make_resource(c, &wl_shm_pool_interface, wl_resource_get_version(shm), id, &pool_impl,
                      nullptr, nullptr);
    },
};

const struct wl_region_interface region_impl = {
    .destroy = destroy_request,
    .add = [](wl_client*, wl_resource*, int32_t, int32_t, int32_t, int32_t) {},
    .subtract = [](wl_client*, wl_resource*, int32_t, int32_t, int32_t, int32_t) {},
};

void callback_destroyed(wl_resource* cb) {
    auto* s = static_cast<Surface*>(wl_resource_get_user_data(cb));
    if (s) std::erase(s->frames, cb);
}

void send_configure(Layer_Surface* ls);
void send_closed(Layer_Surface* ls);

void surface_commit(wl_client*, wl_resource* r) {
    auto* s = static_cast<Surface*>(wl_resource_get_user_data(r));
    // The buffer counts as copied at once: release it, answer the frames.
    if (s->buffer.res) {
        wl_buffer_send_release(s->buffer.res);
        ref_clear(s->buffer);
    }
    std::vector<wl_resource*> frames;
    frames.swap(s->frames);
    for (wl_resource* cb : frames) {
        wl_resource_set_user_data(cb, nullptr);
        wl_callback_send_done(cb, now_msec());
        wl_resource_destroy(cb);
    }
    Layer_Surface* ls = s->layer;
    if (!ls) return;
    log_line("commit");
    if (ls->configures_sent == 0 && g_opt.configure && !ls->closed) {
        send_configure(ls);
        if (g_opt.closed_on_commit) send_closed(ls);
    }
}

const struct wl_surface_interface surface_impl = {
    .destroy = destroy_request,
    .attach = [](wl_client*, wl_resource* r, wl_resource* buffer, int32_t, int32_t) {
        auto* s = static_cast<Surface*>(wl_resource_get_user_data(r));
        ref_set(s->buffer, buffer);
    },
    .damage = [](wl_client*, wl_resource*, int32_t, int32_t, int32_t, int32_t) {},
    .frame = [](wl_client* c, wl_resource* r, uint32_t id) {
        auto* s = static_cast<Surface*>(wl_resource_get_user_data(r));
        wl_resource* cb = make_resource(c, &wl_callback_interface, 1, id, nullptr, s,
                                        callback_destroyed);
        if (cb) s->frames.push_back(cb);
    },
    .set_opaque_region = [](wl_client*, wl_resource*, wl_resource*) {},
    .set_input_region = [](wl_client*, wl_resource*, wl_resource*) {},
    .commit = surface_commit,
    .set_buffer_transform = [](wl_client*, wl_resource*, int32_t) {},
    .set_buffer_scale = [](wl_client*, wl_resource*, int32_t) {},
    .damage_buffer = [](wl_client*, wl_resource*, int32_t, int32_t, int32_t, int32_t) {},
    .offset = [](wl_client*, wl_resource*, int32_t, int32_t) {},
};

void surface_destroyed(wl_resource* r) {
    auto* s = static_cast<Surface*>(wl_resource_get_user_data(r));
    for (wl_resource* cb : s->frames) wl_resource_set_user_data(cb, nullptr);
    if (s->layer) s->layer->surface = nullptr;
    ref_clear(s->buffer);
    delete s;
}

const struct wl_compositor_interface compositor_impl = {
    .create_surface = [](wl_client* c, wl_resource* comp, uint32_t id) {
        auto* s = new Surface;
        s->res = make_resource(c, &wl_surface_interface, wl_resource_get_version(comp), id,
                               &surface_impl, s, surface_destroyed);
        if (!s->res) delete s;
    },
    .create_region = [](wl_client* c, wl_resource* comp, uint32_t id) {
        make_resource(c, &wl_region_interface, wl_resource_get_version(comp), id, &region_impl,
                      nullptr, nullptr);
    },
};

// ---- Seat and data device ---------------------------------------------------
// Inert: no capabilities, no offers.

const struct wl_pointer_interface pointer_impl = {
    .set_cursor = [](wl_client*, wl_resource*, uint32_t, wl_resource*, int32_t, int32_t) {},
    .release = destroy_request,
};
const struct wl_keyboard_interface keyboard_impl = {.release = destroy_request};
const struct wl_touch_interface touch_impl = {.release = destroy_request};

const struct wl_seat_interface seat_impl = {
    .get_pointer = [](wl_client* c, wl_resource* seat, uint32_t id) {
        make_resource(c, &wl_pointer_interface, wl_resource_get_version(seat), id, &pointer_impl,
                      nullptr, nullptr);
    },
    .get_keyboard = [](wl_client* c, wl_resource* seat, uint32_t id) {
        make_resource(c, &wl_keyboard_interface, wl_resource_get_version(seat), id,
                      &keyboard_impl, nullptr, nullptr);
    },
    .get_touch = [](wl_client* c, wl_resource* seat, uint32_t id) {
        make_resource(c, &wl_touch_interface, wl_resource_get_version(seat), id, &touch_impl,
                      nullptr, nullptr);
    },
    .release = destroy_request,
};

const struct wl_data_source_interface source_impl = {
    .offer = [](wl_client*, wl_resource*, const char*) {},
    .destroy = destroy_request,
    .set_actions = [](wl_client*, wl_resource*, uint32_t) {},
};

const struct wl_data_device_interface device_impl = {
    .start_drag = [](wl_client*, wl_resource*, wl_resource*, wl_resource*, wl_resource*,
                     uint32_t) {},
    .set_selection = [](wl_client*, wl_resource*, wl_resource*, uint32_t) {},
    .release = destroy_request,
};

const struct wl_data_device_manager_interface ddm_impl = {
    .create_data_source = [](wl_client* c, wl_resource* m, uint32_t id) {
        make_resource(c, &wl_data_source_interface, wl_resource_get_version(m), id, &source_impl,
                      nullptr, nullptr);
    },
    .get_data_device = [](wl_client* c, wl_resource* m, uint32_t id, wl_resource*) {
        make_resource(c, &wl_data_device_interface, wl_resource_get_version(m), id, &device_impl,
                      nullptr, nullptr);
    },
};

// ---- Outputs and withheld names ---------------------------------------------

const struct wl_output_interface output_impl = {.release = destroy_request};

Size mode_size() {
    for (const Size& s : g_opt.sizes)
        if (s.w && s.h) return s;
    return Size{1280, 720};
}

void output_send_name(wl_resource* r) {
    auto* o = static_cast<Output*>(wl_resource_get_user_data(r));
    if (wl_resource_get_version(r) >= WL_OUTPUT_NAME_SINCE_VERSION) {
        wl_output_send_name(r, o->name.c_str());
        wl_output_send_description(r, ("kelta fake output " + o->name).c_str());
    }
    if (wl_resource_get_version(r) >= WL_OUTPUT_DONE_SINCE_VERSION) wl_output_send_done(r);
}

void output_destroyed(wl_resource* r) {
    for (auto& s : g_clients) std::erase(s->unnamed, r);
}

// Sends the names that the client has been waiting for.
void release_names(Client_State* cs) {
    std::vector<wl_resource*> owed;
    owed.swap(cs->unnamed);
    for (wl_resource* r : owed) {
        auto* o = static_cast<Output*>(wl_resource_get_user_data(r));
        log_line("output_name %s sync=%d", o->name.c_str(), cs->syncs);
        output_send_name(r);
    }
}

// wl_display.sync; the server header names only event opcodes.
constexpr int DISPLAY_SYNC_OPCODE = 0;

// Requests pass through here before they are carried out, so an owed name
// goes out ahead of the answer to the sync that releases it.
void protocol_logger(void*, wl_protocol_logger_type type, const wl_protocol_logger_message* m) {
    if (type != WL_PROTOCOL_LOGGER_REQUEST || !m->resource) return;
    if (strcmp(wl_resource_get_class(m->resource), "wl_display") != 0) return;
    if (m->message_opcode != DISPLAY_SYNC_OPCODE) return;
    Client_State* cs = state_of(wl_resource_get_client(m->resource));
    if (!cs) return;
    cs->syncs++;
    log_line("sync %d", cs->syncs);
    if (g_opt.name_after_syncs >= 0 && cs->syncs > g_opt.name_after_syncs) release_names(cs);
}

void bind_output(wl_client* c, void* data, uint32_t version, uint32_t id) {
    log_line("bind wl_output %u", version);
    auto* o = static_cast<Output*>(data);
    wl_resource* r = wl_resource_create(c, wl_global_get_interface(o->global),
                                        static_cast<int>(version), id);
    if (!r) {
        wl_client_post_no_memory(c);
        return;
    }
    wl_resource_set_implementation(r, &output_impl, o, output_destroyed);
    Size m = mode_size();
    wl_output_send_geometry(r, 0, 0, 300, 200, WL_OUTPUT_SUBPIXEL_UNKNOWN, "kelta", "fake",
                            WL_OUTPUT_TRANSFORM_NORMAL);
    wl_output_send_mode(r, WL_OUTPUT_MODE_CURRENT | WL_OUTPUT_MODE_PREFERRED,
                        static_cast<int32_t>(m.w), static_cast<int32_t>(m.h), 60000);
    if (version >= WL_OUTPUT_SCALE_SINCE_VERSION) wl_output_send_scale(r, 1);
    Client_State* cs = state_of(c);
    if (g_opt.name_after_syncs >= 0 && cs && cs->syncs <= g_opt.name_after_syncs) {
        cs->unnamed.push_back(r);
        if (version >= WL_OUTPUT_DONE_SINCE_VERSION) wl_output_send_done(r);
        return;
    }
    output_send_name(r);
}

// ---- Layer shell ------------------------------------------------------------

void send_configure(Layer_Surface* ls) {
    Size s{1280, 720};
    if (ls->configures_sent < g_opt.sizes.size()) s = g_opt.sizes[ls->configures_sent];
    ls->last_serial = g_next_serial++;
    ls->configures_sent++;
    log_line("configure %u %u %u", ls->last_serial, s.w, s.h);
    zwlr_layer_surface_v1_send_configure(ls->res, ls->last_serial, s.w, s.h);
}

void send_closed(Layer_Surface* ls) {
    if (ls->closed) return;
    ls->closed = true;
    log_line("closed");
    zwlr_layer_surface_v1_send_closed(ls->res);
}

int close_timer_fired(void* data) {
    auto* ls = static_cast<Layer_Surface*>(data);
    send_closed(ls);
    wl_client_flush(wl_resource_get_client(ls->res));
    return 0;
}

Layer_Surface* layer_of(wl_resource* r) {
    return static_cast<Layer_Surface*>(wl_resource_get_user_data(r));
}

const struct zwlr_layer_surface_v1_interface layer_surface_impl = {
    .set_size = [](wl_client*, wl_resource*, uint32_t w, uint32_t h) {
        log_line("set_size %u %u", w, h);
    },
    .set_anchor = [](wl_client*, wl_resource*, uint32_t a) { log_line("set_anchor %u", a); },
    .set_exclusive_zone = [](wl_client*, wl_resource*, int32_t z) {
        log_line("set_exclusive_zone %d", z);
    },
    .set_margin = [](wl_client*, wl_resource*, int32_t t, int32_t r, int32_t b, int32_t l) {
        log_line("set_margin %d %d %d %d", t, r, b, l);
    },
    .set_keyboard_interactivity = [](wl_client*, wl_resource*, uint32_t k) {
        log_line("set_keyboard_interactivity %u", k);
    },
    .get_popup = [](wl_client*, wl_resource*, wl_resource*) { log_line("get_popup"); },
    .ack_configure = [](wl_client*, wl_resource* r, uint32_t serial) {
        log_line("ack_configure %u", serial);
        Layer_Surface* ls = layer_of(r);
        bool first = !ls->acked;
        ls->acked = true;
        if (ls->closed) return;
        if (serial == ls->last_serial && ls->configures_sent < g_opt.sizes.size())
            send_configure(ls);
        if (first && g_opt.closed_after_ms >= 0) {
            ls->close_timer = wl_event_loop_add_timer(wl_display_get_event_loop(g_display),
                                                      close_timer_fired, ls);
            // A zero delay would disarm the timer: 1 ms is the soonest.
            wl_event_source_timer_update(ls->close_timer, std::max(g_opt.closed_after_ms, 1));
        }
    },
    .destroy = [](wl_client*, wl_resource* r) {
        log_line("destroy layer_surface");
        wl_resource_destroy(r);
    },
    .set_layer = [](wl_client*, wl_resource*, uint32_t l) { log_line("set_layer %u", l); },
    .set_exclusive_edge = [](wl_client*, wl_resource*, uint32_t e) {
        log_line("set_exclusive_edge %u", e);
    },
};

void layer_surface_destroyed(wl_resource* r) {
    Layer_Surface* ls = layer_of(r);
    if (ls->surface) ls->surface->layer = nullptr;
    if (ls->close_timer) wl_event_source_remove(ls->close_timer);
    delete ls;
}

const struct zwlr_layer_shell_v1_interface layer_shell_impl = {
    .get_layer_surface = [](wl_client* c, wl_resource* shell, uint32_t id, wl_resource* surface,
                            wl_resource* output, uint32_t layer, const char* name_space) {
        const char* out_name = "none";
        if (output) out_name = static_cast<Output*>(wl_resource_get_user_data(output))->name.c_str();
        log_line("get_layer_surface output=%s layer=%u namespace=%s", out_name, layer,
                 name_space ? name_space : "");
        auto* ls = new Layer_Surface;
        ls->res = make_resource(c, &zwlr_layer_surface_v1_interface,
                                wl_resource_get_version(shell), id, &layer_surface_impl, ls,
                                layer_surface_destroyed);
        if (!ls->res) {
            delete ls;
            return;
        }
        auto* s = static_cast<Surface*>(wl_resource_get_user_data(surface));
        if (s->layer) s->layer->surface = nullptr;  // the newer role wins
        s->layer = ls;
        ls->surface = s;
    },
    .destroy = destroy_request,
};

// ---- Globals, clients, options, main ----------------------------------------

void bind_plain(wl_client* c, wl_global* global, uint32_t version, uint32_t id,
                const void* impl, const char* name) {
    log_line("bind %s %u", name, version);
    wl_resource* r = make_resource(c, wl_global_get_interface(global), static_cast<int>(version),
                                   id, impl, nullptr, nullptr);
    if (!r) return;
    if (impl == &shm_impl) {
        wl_shm_send_format(r, WL_SHM_FORMAT_ARGB8888);
        wl_shm_send_format(r, WL_SHM_FORMAT_XRGB8888);
    } else if (impl == &seat_impl) {
        wl_seat_send_capabilities(r, 0);
        if (version >= WL_SEAT_NAME_SINCE_VERSION) wl_seat_send_name(r, "seat0");
    }
}

// The bind callbacks receive their own global as data (set after creation).
struct Plain_Global {
    const wl_interface* base;
    const void* impl;
    wl_global* global = nullptr;
};

void bind_any(wl_client* c, void* data, uint32_t version, uint32_t id) {
    auto* g = static_cast<Plain_Global*>(data);
    bind_plain(c, g->global, version, id, g->impl, g->base->name);
}

// The interface to announce at version v: the library's own, or a copy
// with a raised version.
const wl_interface* iface_at(const wl_interface* base, int v) {
    if (v <= base->version) return base;
    if (g_iface_copy_count >= static_cast<int>(std::size(g_iface_copies))) return base;
    wl_interface* copy = &g_iface_copies[g_iface_copy_count++];
    *copy = *base;
    copy->version = v;
    return copy;
}

Plain_Global g_plain[5];
int g_plain_count = 0;

bool add_plain(const wl_interface* base, const void* impl, int version) {
    if (g_plain_count >= static_cast<int>(std::size(g_plain))) return false;
    Plain_Global* g = &g_plain[g_plain_count++];
    g->base = base;
    g->impl = impl;
    g->global = wl_global_create(g_display, iface_at(base, version), version, g, bind_any);
    return g->global != nullptr;
}

void client_gone(wl_listener* l, void* data) {
    auto* client = static_cast<wl_client*>(data);
    Client_State* cs = wl_container_of(l, cs, destroyed);
    log_line("client %d disconnected", cs->number);
    wl_list_remove(&l->link);
    std::erase_if(g_clients, [&](const std::unique_ptr<Client_State>& s) {
        return s->client == client;
    });
    if (g_clients.empty()) wl_display_terminate(g_display);
}

void client_created(wl_listener*, void* data) {
    auto cs = std::make_unique<Client_State>();
    cs->client = static_cast<wl_client*>(data);
    cs->destroyed.notify = client_gone;
    wl_client_add_destroy_listener(cs->client, &cs->destroyed);
    cs->number = ++g_clients_seen;
    log_line("client %d connected", cs->number);
    g_clients.push_back(std::move(cs));
}

wl_listener g_client_listener = {{}, client_created};

int on_signal(int, void*) {
    wl_display_terminate(g_display);
    return 0;
}

[[noreturn]] void usage(const char* msg, const char* arg) {
    fprintf(stderr, "kelta-fake-compositor: %s%s%s\n", msg, arg ? " " : "", arg ? arg : "");
    exit(2);
}

int parse_int(const char* s, int lo, int hi, const char* opt) {
    if (!s) usage("missing value for", opt);
    char* end = nullptr;
    long v = strtol(s, &end, 10);
    if (end == s || *end || v < lo || v > hi) usage("bad value for", opt);
    return static_cast<int>(v);
}

std::vector<Size> parse_sizes(const char* s) {
    if (!s) usage("missing value for", "--configure");
    std::vector<Size> sizes;
    std::string text(s);
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t comma = text.find(',', pos);
        std::string item = text.substr(pos, comma == std::string::npos ? std::string::npos
                                                                         : comma - pos);
        unsigned w = 0, h = 0;
        char tail = 0;
        if (sscanf(item.c_str(), "%ux%u%c", &w, &h, &tail) != 2) usage("bad size", item.c_str());
        sizes.push_back(Size{w, h});
        if (comma == std::string::npos) break;
        pos = comma + 1;
    }
    return sizes;
}

void parse_options(int argc, char** argv) {
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
        auto value = [&] {
            i++;
            return next;
        };
        if (a == "--socket") {
            const char* v = value();
            if (!v) usage("missing value for", "--socket");
            g_opt.socket = v;
        } else if (a == "--no-layer-shell") g_opt.layer_shell = false;
        else if (a == "--no-configure") g_opt.configure = false;
        else if (a == "--no-ddm") g_opt.ddm = false;
        else if (a == "--no-seat") g_opt.seat = false;
        else if (a == "--no-shm") g_opt.shm = false;
        else if (a == "--closed-on-commit") g_opt.closed_on_commit = true;
        else if (a == "--configure") g_opt.sizes = parse_sizes(value());
        else if (a == "--closed-after") g_opt.closed_after_ms = parse_int(value(), 0, 3600000, "--closed-after");
        else if (a == "--output-name") {
            const char* v = value();
            if (!v) usage("missing value for", "--output-name");
            g_opt.names.push_back(v);
        } else if (a == "--outputs") g_opt.outputs = parse_int(value(), 0, 32, "--outputs");
        else if (a == "--output-name-after-syncs") g_opt.name_after_syncs = parse_int(value(), 0, 1000, a.c_str());
        else if (a == "--compositor-version") g_opt.compositor_version = parse_int(value(), 1, 99, a.c_str());
        else if (a == "--shm-version") g_opt.shm_version = parse_int(value(), 1, 99, a.c_str());
        else if (a == "--seat-version") g_opt.seat_version = parse_int(value(), 1, 99, a.c_str());
        else if (a == "--output-version") g_opt.output_version = parse_int(value(), 1, 99, a.c_str());
        else if (a == "--ddm-version") g_opt.ddm_version = parse_int(value(), 1, 99, a.c_str());
        else if (a == "--layer-shell-version") g_opt.layer_shell_version = parse_int(value(), 1, 99, a.c_str());
        else usage("unknown option", a.c_str());
    }
    if (g_opt.socket.empty()) usage("--socket NAME is required", nullptr);
    int n = std::max(g_opt.outputs, static_cast<int>(g_opt.names.size()));
    for (int i = static_cast<int>(g_opt.names.size()); i < n; i++)
        g_opt.names.push_back("FAKE-" + std::to_string(i + 1));
}

}  // namespace

int main(int argc, char** argv) {
    parse_options(argc, argv);
    g_display = wl_display_create();
    if (!g_display) usage("cannot create the display", nullptr);
    if (wl_display_add_socket(g_display, g_opt.socket.c_str()) != 0)
        usage("cannot listen on socket", g_opt.socket.c_str());
    wl_display_add_client_created_listener(g_display, &g_client_listener);
    wl_protocol_logger* logger = wl_display_add_protocol_logger(g_display, protocol_logger, nullptr);
    wl_event_loop* loop = wl_display_get_event_loop(g_display);
    wl_event_source* on_term = wl_event_loop_add_signal(loop, SIGTERM, on_signal, nullptr);
    wl_event_source* on_int = wl_event_loop_add_signal(loop, SIGINT, on_signal, nullptr);

    bool ok = add_plain(&wl_compositor_interface, &compositor_impl, g_opt.compositor_version);
    if (g_opt.shm) ok &= add_plain(&wl_shm_interface, &shm_impl, g_opt.shm_version);
    if (g_opt.layer_shell)
        ok &= add_plain(&zwlr_layer_shell_v1_interface, &layer_shell_impl, g_opt.layer_shell_version);
    if (g_opt.seat) ok &= add_plain(&wl_seat_interface, &seat_impl, g_opt.seat_version);
    if (g_opt.ddm)
        ok &= add_plain(&wl_data_device_manager_interface, &ddm_impl, g_opt.ddm_version);
    g_outputs.resize(g_opt.names.size());
    for (size_t i = 0; i < g_outputs.size(); i++) {
        g_outputs[i].name = g_opt.names[i];
        g_outputs[i].global = wl_global_create(g_display,
                                               iface_at(&wl_output_interface, g_opt.output_version),
                                               g_opt.output_version, &g_outputs[i], bind_output);
        ok &= g_outputs[i].global != nullptr;
    }
    if (!ok) usage("cannot create the globals", nullptr);

    log_line("listening %s", g_opt.socket.c_str());
    wl_display_run(g_display);
    wl_display_destroy_clients(g_display);
    if (on_term) wl_event_source_remove(on_term);
    if (on_int) wl_event_source_remove(on_int);
    if (logger) wl_protocol_logger_destroy(logger);
    wl_display_destroy(g_display);
    return 0;
}
