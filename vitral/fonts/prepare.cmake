# Build step: copies the built-in fonts into the build tree after checking
# them, and turns the emoji font from WOFF2 into TrueType.
#
# Inputs (-D): INTER_DIR, TWEMOJI_WOFF2, WOFF2_DECOMPRESS, OUT_DIR.
# Every input and the converted font must have the pinned SHA-256; a
# mismatch fails the build with a line naming the file.

set(INTER_FILES
  "Inter-Regular.otf=a7e791e8f5a0fb02b65663f7fca73e1d1ca9543f772ad480cbd76f4e3fe3f8cc"
  "Inter-Bold.otf=1e9dfd6a6e33ac63a8fe3b4ed7ae0df9eac2d0b25e444e8e7daef4ac77943fc1"
  "Inter-Italic.otf=45ecfe6cbadfd4803de6214e02c336a95163a7703973bc8a5ce7ac2d174ecaf7"
  "Inter-BoldItalic.otf=db4356b780ed61e0d0597a07566bef5bd7497d6f0edc2d88dbf8deaedaf1ace4")
set(TWEMOJI_WOFF2_SHA256 598b6867d47954acab46edd6a9773d734b844d221d3a95834da7442d5df64f98)
set(TWEMOJI_TTF_SHA256 125703aa3c6ab27e68cc458b330409be2275574ef9162f8d89cc0cd4caf1a2e0)

function(check_sha256 path expected)
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "fonts: missing ${path} (run scripts/setup)")
  endif()
  file(SHA256 "${path}" got)
  if(NOT got STREQUAL expected)
    message(FATAL_ERROR "fonts: ${path} has SHA-256 ${got}, expected ${expected}")
  endif()
endfunction()

file(MAKE_DIRECTORY "${OUT_DIR}")
foreach(entry IN LISTS INTER_FILES)
  string(REPLACE "=" ";" pair "${entry}")
  list(GET pair 0 name)
  list(GET pair 1 sum)
  check_sha256("${INTER_DIR}/${name}" ${sum})
  file(COPY_FILE "${INTER_DIR}/${name}" "${OUT_DIR}/${name}" ONLY_IF_DIFFERENT)
endforeach()

check_sha256("${TWEMOJI_WOFF2}" ${TWEMOJI_WOFF2_SHA256})
# woff2_decompress writes its output beside its input, with .ttf for .woff2.
file(COPY_FILE "${TWEMOJI_WOFF2}" "${OUT_DIR}/twemoji.woff2" ONLY_IF_DIFFERENT)
execute_process(COMMAND "${WOFF2_DECOMPRESS}" "${OUT_DIR}/twemoji.woff2"
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "fonts: woff2_decompress failed on ${OUT_DIR}/twemoji.woff2")
endif()
check_sha256("${OUT_DIR}/twemoji.ttf" ${TWEMOJI_TTF_SHA256})
file(TOUCH "${OUT_DIR}/stamp")
