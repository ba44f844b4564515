# Turns a SPIR-V file into a C++ source holding its words.
# Usage: cmake -DSPV=<file> -DSYMBOL=<name> -DOUT=<file.cpp> -P embed.cmake
file(READ ${SPV} hex HEX)
string(LENGTH "${hex}" n)
math(EXPR rem "${n} % 8")
if(NOT rem EQUAL 0 OR n EQUAL 0)
  message(FATAL_ERROR "${SPV}: not a whole number of 32-bit words")
endif()
math(EXPR bytes "${n} / 2")
set(words "")
set(i 0)
while(i LESS n)
  # Little-endian words: bytes b0 b1 b2 b3 become 0xb3b2b1b0.
  math(EXPR i1 "${i} + 2")
  math(EXPR i2 "${i} + 4")
  math(EXPR i3 "${i} + 6")
  string(SUBSTRING "${hex}" ${i} 2 b0)
  string(SUBSTRING "${hex}" ${i1} 2 b1)
  string(SUBSTRING "${hex}" ${i2} 2 b2)
  string(SUBSTRING "${hex}" ${i3} 2 b3)
  string(APPEND words "0x${b3}${b2}${b1}${b0}u,")
  math(EXPR i "${i} + 8")
  math(EXPR col "${i} % 64")
  if(col EQUAL 0)
    string(APPEND words "\n")
  endif()
endwhile()
file(WRITE ${OUT} "// Generated from ${SPV} by embed.cmake; do not edit.\n"
  "#include <cstddef>\n#include <cstdint>\n"
  "namespace vitral {\n"
  "extern const uint32_t ${SYMBOL}[];\nextern const size_t ${SYMBOL}_size;\n"
  "const uint32_t ${SYMBOL}[] = {\n${words}};\n"
  "const size_t ${SYMBOL}_size = ${bytes};\n"
  "}  // namespace vitral\n")
