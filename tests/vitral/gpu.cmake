# Renderer tests: choice rules and batches on the CPU, pixels and the frame
# cycle on lavapipe, and the end-to-end runs on headless sway.
kelta_test(vitral_gpu_test gpu_choice_test.cpp gpu_batch_test.cpp
  LIBS vitral
  LABELS gpu)

# Offscreen frames on the real driver (lavapipe here).
add_library(vitral_gpu_offscreen STATIC gpu_offscreen.cpp)
kelta_warnings(vitral_gpu_offscreen)
target_link_libraries(vitral_gpu_offscreen PUBLIC vitral)
kelta_test(vitral_gpu_pixels_test gpu_pixels_test.cpp
  LIBS vitral_gpu_offscreen
  LABELS gpu)
kelta_test(vitral_gpu_frame_test gpu_frame_test.cpp
  LIBS vitral_gpu_offscreen
  LABELS gpu)
kelta_test(vitral_gpu_text_test gpu_text_test.cpp
  LIBS vitral_gpu_offscreen
  LABELS gpu)

# The window record of a layer surface and the scene programs' lines.
add_library(vitral_layer_scene STATIC layer_scene.cpp)
kelta_warnings(vitral_layer_scene)
target_link_libraries(vitral_layer_scene PUBLIC vitral kelta_wl)

# The renderer on a layer surface, driven like the desktop drives it.
add_executable(vitral-gpu-scene gpu_scene.cpp)
kelta_warnings(vitral-gpu-scene)
target_link_libraries(vitral-gpu-scene PRIVATE vitral_layer_scene)

# The renderer in standalone mode on an SDL window.
add_executable(vitral-gpu-sdl gpu_sdl_smoke.cpp)
kelta_warnings(vitral-gpu-sdl)
target_link_libraries(vitral-gpu-sdl PRIVATE vitral)

kelta_test(vitral_gpu_sway_test gpu_sway_test.cpp
  LIBS vitral_layer_scene kelta_rig
  LABELS e2e
  TIMEOUT 240)
add_dependencies(vitral_gpu_sway_test vitral-gpu-scene vitral-gpu-sdl kelta-desktop)

# CPU cost of batch emission and of whole frames (not a test; run by hand).
find_package(benchmark REQUIRED)
add_executable(vitral-gpu-bench gpu_bench.cpp)
kelta_warnings(vitral-gpu-bench)
target_link_libraries(vitral-gpu-bench PRIVATE vitral_gpu_offscreen benchmark::benchmark)
