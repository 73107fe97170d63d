# Writes the bytes of INPUT into OUTPUT as a C++ array NAME and its length
# NAME_size, so a text the helper needs can live in a file of its own.
# Run at build time: cmake -DINPUT=... -DOUTPUT=... -DNAME=... -P EmbedText.cmake
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
get_filename_component(source "${INPUT}" NAME)
file(WRITE "${OUTPUT}"
  "// Generated at build time from ${source}; edit that file instead.\n"
  "#include <cstddef>\n"
  "extern const unsigned char ${NAME}[];\n"
  "extern const std::size_t ${NAME}_size;\n"
  "const unsigned char ${NAME}[] = { ${bytes} 0 };\n"
  "const std::size_t ${NAME}_size = ${size};\n")
