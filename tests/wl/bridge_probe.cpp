// Runs the wl bridge's start-up against whatever compositor WAYLAND_DISPLAY
// names and prints what the application side would see, one fact a line:
//   init 1
//   bound wl_compositor 4        (for each kept global)
//   outputs 2 FAKE-1,FAKE-2
//   resize 1920 1080             (each call of the resize slot)
//   create_desktop 1 1920 1080
//   final 1920 1080              (after pumping PUMP_MS)
// Usage: bridge_probe [OUTPUT_NAME [PUMP_MS]]
#include <cstdio>
#include <cstdlib>

#include "wl/wayland.h"

static void print_bound(const char* name, void* proxy) {
    if (proxy) printf("bound %s %u\n", name, wl_proxy_get_version((wl_proxy*)proxy));
}

int main(int argc, char** argv) {
    const char* output = argc > 1 && argv[1][0] != '-' ? argv[1] : nullptr;
    int pump_ms = argc > 2 ? atoi(argv[2]) : 0;
    wl::on_resize = [](uint32_t w, uint32_t h) { printf("resize %u %u\n", w, h); };
    bool ok = wl::init();
    printf("init %d\n", ok);
    print_bound("wl_compositor", wl::compositor);
    print_bound("wl_shm", wl::shm);
    print_bound("zwlr_layer_shell_v1", wl::layer_shell);
    print_bound("wl_seat", wl::seat);
    print_bound("wl_data_device_manager", wl::ddm);
    if (!ok) return 1;
    printf("outputs %d", kl_output_count());
    for (int i = 0; i < kl_output_count(); i++) printf("%c%s", i ? ',' : ' ', kl_output_name(i));
    printf("\n");
    ok = wl::create_desktop("kelta-desktop", output);
    printf("create_desktop %d %u %u\n", ok, wl::width, wl::height);
    int64_t end = kl_now_ms() + pump_ms;
    while (kl_now_ms() < end && !wl::closed) {
        if (kl_pump(wl::display, (int)(end - kl_now_ms())) < 0) break;
    }
    printf("final %u %u\n", wl::width, wl::height);
    printf("closed %d\n", wl::closed);
    fflush(stdout);
    return ok ? 0 : 2;
}
