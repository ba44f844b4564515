# Image cache and view drawing: view kinds decoded from the batch on the
# CPU, the cache and image views on lavapipe, offscreen pixel scenes, the
# scene program under validation layers and on headless sway, and a
# benchmark of render_view with the overlay pass.
kelta_test(vitral_view_test view_render_test.cpp view_batch.cpp ui_support.cpp
  LIBS vitral
  LABELS vitral)
add_dependencies(vitral_view_test vitral_test_fonts)
target_compile_definitions(vitral_view_test PRIVATE VITRAL_TEST_FONT_DIR="${VITRAL_TEST_FONT_DIR}")

# The controls on the CPU: quads, tints, rings, marks and links.
kelta_test(vitral_view_controls_test view_controls_test.cpp view_batch.cpp ui_support.cpp
  LIBS vitral
  LABELS vitral)
add_dependencies(vitral_view_controls_test vitral_test_fonts)
target_compile_definitions(vitral_view_controls_test PRIVATE VITRAL_TEST_FONT_DIR="${VITRAL_TEST_FONT_DIR}")

# The image cache and image views on lavapipe; test images are written with
# Debian's stb_image_write (libstb).
add_library(vitral_view_support STATIC view_batch.cpp view_images.cpp ui_support.cpp)
kelta_warnings(vitral_view_support)
target_link_libraries(vitral_view_support PUBLIC vitral_gpu_offscreen stb GTest::gtest)
add_dependencies(vitral_view_support vitral_test_fonts)
target_compile_definitions(vitral_view_support PRIVATE VITRAL_TEST_FONT_DIR="${VITRAL_TEST_FONT_DIR}")
kelta_test(vitral_view_gpu_test view_image_test.cpp
  LIBS vitral_view_support
  LABELS vitral gpu)
kelta_test(vitral_view_pixels_test view_pixels_test.cpp
  LIBS vitral_view_support
  LABELS vitral gpu)

# CPU time of render_view with the overlay pass (not a test; run by hand).
add_executable(vitral-view-bench view_bench.cpp view_desktop.cpp)
kelta_warnings(vitral-view-bench)
target_link_libraries(vitral-view-bench PRIVATE vitral_view_support benchmark::benchmark)

# The scene program: churning frames offscreen, or a fixed scene on a layer
# surface.
add_executable(vitral-view-scene view_scene.cpp view_desktop.cpp view_images.cpp)
kelta_warnings(vitral-view-scene)
target_link_libraries(vitral-view-scene PRIVATE vitral_layer_scene stb)
kelta_test(vitral_view_sway_test view_sway_test.cpp
  LIBS kelta_rig
  LABELS vitral gpu e2e
  TIMEOUT 240)
add_dependencies(vitral_view_sway_test vitral-view-scene)
