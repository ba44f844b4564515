# Toolkit core tests: view model, widget store, glyph-atlas layer, text and
# layout. They run headless: measuring works over a bare glyph-atlas
# context, and text drawing goes into a CPU-side batch.

# Small generated fonts with readable metrics (see the script).
set(VITRAL_TEST_FONT_DIR ${CMAKE_CURRENT_BINARY_DIR}/fonts)
add_custom_command(
  OUTPUT ${VITRAL_TEST_FONT_DIR}/mono.ttf ${VITRAL_TEST_FONT_DIR}/wide.ttf
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VITRAL_TEST_FONT_DIR}
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/make_test_fonts.py
          ${VITRAL_TEST_FONT_DIR}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/make_test_fonts.py
  COMMENT "Generating the toolkit test fonts"
  VERBATIM)
add_custom_target(vitral_test_fonts DEPENDS
  ${VITRAL_TEST_FONT_DIR}/mono.ttf ${VITRAL_TEST_FONT_DIR}/wide.ttf)

kelta_test(vitral_ui_test
  ui_support.cpp ui_view_test.cpp ui_widget_test.cpp ui_fontstash_test.cpp
  ui_text_test.cpp ui_layout_test.cpp ui_draw_text_test.cpp ui_truetype.cpp
  LIBS vitral
  LABELS vitral)
add_dependencies(vitral_ui_test vitral_test_fonts)
target_compile_definitions(vitral_ui_test PRIVATE
  VITRAL_TEST_FONT_DIR="${VITRAL_TEST_FONT_DIR}")

# Throughput of measure_text and draw_text (not a test; run by hand).
find_package(benchmark REQUIRED)
add_executable(vitral_text_bench ui_text_bench.cpp ui_support.cpp)
kelta_warnings(vitral_text_bench)
add_dependencies(vitral_text_bench vitral_test_fonts)
target_compile_definitions(vitral_text_bench PRIVATE
  VITRAL_TEST_FONT_DIR="${VITRAL_TEST_FONT_DIR}")
target_link_libraries(vitral_text_bench PRIVATE vitral benchmark::benchmark GTest::gtest)
