# cmake -DIN=<file> -DOUT=<file.cpp> -DNAMESPACE=<ns> -DSYMBOL=<name> -DHEADER=<include> -P embed_file.cmake
# Writes a source file that defines `const std::uint8_t <ns>::<name>[]` and `<name>_SIZE`
# holding the bytes of IN, so a small binary file ships inside the program.
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n    " bytes "${bytes}")
file(WRITE "${OUT}.tmp"
"// Made by cmake/embed_file.cmake from ${IN}.\n#include \"${HEADER}\"\n\nnamespace ${NAMESPACE} {\n\n"
"const std::uint8_t ${SYMBOL}[] = {\n    ${bytes}\n};\nconst std::size_t ${SYMBOL}_SIZE = ${size};\n\n}  // namespace ${NAMESPACE}\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
