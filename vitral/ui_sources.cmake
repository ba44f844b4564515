# View model, layout, widget store, text.
list(APPEND VITRAL_SOURCES view.cpp layout.cpp widget.cpp text.cpp fontstash.cpp fonts.cpp)

# The built-in fonts: Inter from Debian's fonts-inter, the colour emoji font
# from the npm package pinned in package-lock.json (scripts/setup installs
# both). prepare.cmake checks their SHA-256, converts the emoji font from
# WOFF2 and leaves the files in one directory that fonts.cpp embeds.
find_program(WOFF2_DECOMPRESS woff2_decompress)
set(VITRAL_INTER_DIR /usr/share/fonts/opentype/inter)
set(VITRAL_TWEMOJI_WOFF2 ${CMAKE_SOURCE_DIR}/node_modules/twemoji-colr-font/twemoji.woff2)
if(NOT WOFF2_DECOMPRESS OR NOT EXISTS ${VITRAL_TWEMOJI_WOFF2}
   OR NOT EXISTS ${VITRAL_INTER_DIR}/Inter-Regular.otf)
  message(FATAL_ERROR "vitral: built-in font sources missing; run scripts/setup")
endif()
set(VITRAL_FONT_DIR ${CMAKE_CURRENT_BINARY_DIR}/fonts)
set(VITRAL_FONT_FILES
  ${VITRAL_FONT_DIR}/Inter-Regular.otf ${VITRAL_FONT_DIR}/Inter-Bold.otf
  ${VITRAL_FONT_DIR}/Inter-Italic.otf ${VITRAL_FONT_DIR}/Inter-BoldItalic.otf
  ${VITRAL_FONT_DIR}/twemoji.ttf)
add_custom_command(
  OUTPUT ${VITRAL_FONT_FILES}
  BYPRODUCTS ${VITRAL_FONT_DIR}/twemoji.woff2 ${VITRAL_FONT_DIR}/stamp
  COMMAND ${CMAKE_COMMAND} -DINTER_DIR=${VITRAL_INTER_DIR}
          -DTWEMOJI_WOFF2=${VITRAL_TWEMOJI_WOFF2} -DWOFF2_DECOMPRESS=${WOFF2_DECOMPRESS}
          -DOUT_DIR=${VITRAL_FONT_DIR} -P ${CMAKE_CURRENT_SOURCE_DIR}/fonts/prepare.cmake
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fonts/prepare.cmake ${VITRAL_TWEMOJI_WOFF2}
          ${VITRAL_INTER_DIR}/Inter-Regular.otf ${VITRAL_INTER_DIR}/Inter-Bold.otf
          ${VITRAL_INTER_DIR}/Inter-Italic.otf ${VITRAL_INTER_DIR}/Inter-BoldItalic.otf
  COMMENT "Checking and preparing the built-in fonts"
  VERBATIM)
list(APPEND VITRAL_SOURCES ${VITRAL_FONT_FILES})
set_source_files_properties(fonts.cpp PROPERTIES
  OBJECT_DEPENDS "${VITRAL_FONT_FILES}"
  COMPILE_OPTIONS "-Wa,-I${VITRAL_FONT_DIR}")
