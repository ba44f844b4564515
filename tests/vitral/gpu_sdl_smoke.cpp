// vitral-gpu-sdl: the renderer in standalone mode, on an SDL window.
//
//   vitral-gpu-sdl [--frames N] [--seconds S] [--fullscreen]
//
// Creates a Vulkan-capable SDL window, starts the renderer on it (SDL
// supplies the loader entry point, the instance extensions and the
// surface), draws N frames (or for S seconds), shuts down and exits 0.
// Standard output carries only the toolkit's own line.
#include <SDL.h>
#include <SDL_vulkan.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/arena.h"
#include "vitral/draw.h"
#include "vitral/renderer.h"

int main(int argc, char** argv) {
    int frames = 30;
    double seconds = 0;
    bool fullscreen = false;
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "--frames") && i + 1 < argc) frames = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--seconds") && i + 1 < argc) seconds = atof(argv[++i]);
        else if (!strcmp(argv[i], "--fullscreen")) fullscreen = true;
    }
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        fprintf(stderr, "vitral-gpu-sdl: SDL_Init: %s\n", SDL_GetError());
        return 1;
    }
    Uint32 flags = SDL_WINDOW_VULKAN | SDL_WINDOW_RESIZABLE;
    if (fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    SDL_Window* win = SDL_CreateWindow("vitral", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                       640, 480, flags);
    if (!win) {
        fprintf(stderr, "vitral-gpu-sdl: SDL_CreateWindow: %s\n", SDL_GetError());
        return 1;
    }
    vitral::Window w;
    vitral::Renderer r;
    auto sizes = [&] {
        int lw, lh, pw, ph;
        SDL_GetWindowSize(win, &lw, &lh);
        SDL_Vulkan_GetDrawableSize(win, &pw, &ph);
        w.size_logical[0] = (uint32_t)lw;
        w.size_logical[1] = (uint32_t)lh;
        w.size_px[0] = (uint32_t)pw;
        w.size_px[1] = (uint32_t)ph;
        w.scale = lw > 0 ? (float)pw / (float)lw : 1.0f;
    };
    w.handle = win;
    w.embedded = false;
    sizes();
    if (!vitral::renderer_init(&r, &w)) {
        fprintf(stderr, "vitral-gpu-sdl: renderer_init failed\n");
        return 1;
    }
    Uint64 start = SDL_GetTicks64();
    int done = 0;
    bool quit = false;
    while (!quit) {
        if (seconds > 0 ? (SDL_GetTicks64() - start) >= seconds * 1000 : done >= frames) break;
        SDL_Event ev;
        while (SDL_PollEvent(&ev)) {
            if (ev.type == SDL_QUIT) quit = true;
            if (ev.type == SDL_WINDOWEVENT && ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                sizes();
                // A failed rebuild has printed its line; the next frame tries again.
                if (w.size_px[0] && w.size_px[1]) (void)vitral::vk_recreate_swapchain(&r, &w);
            }
        }
        if (vitral::frame_begin(&r, &w)) {
            vitral::draw_rect(&r, {20, 20}, {200, 100}, {0.9f, 0.3f, 0.1f, 1}, 16);
            vitral::frame_end(&r);
            done++;
        }
        base::arena_reset(base::g_scratch);
    }
    Uint64 elapsed = SDL_GetTicks64() - start;
    vitral::renderer_destroy(&r);
    SDL_DestroyWindow(win);
    SDL_Quit();
    fprintf(stderr, "vitral-gpu-sdl: %d frames in %llu ms\n", done, (unsigned long long)elapsed);
    return 0;
}
