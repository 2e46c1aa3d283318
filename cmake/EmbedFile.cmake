# cmake -DINPUT=<file> -DOUTPUT=<source.cpp> -DSYMBOL=<name> -DNAMESPACE=<ns> -P EmbedFile.cmake
# Writes a C++ source that holds the file's bytes as `const unsigned char
# SYMBOL[]` and their count as `const unsigned int SYMBOL_len`.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n    " bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
"// Generated from ${INPUT}; do not edit.\n"
"namespace ${NAMESPACE} {\n"
"extern const unsigned char ${SYMBOL}[];\n"
"extern const unsigned int ${SYMBOL}_len;\n"
"const unsigned char ${SYMBOL}[] = {\n    ${bytes}\n};\n"
"const unsigned int ${SYMBOL}_len = ${size};\n"
"}\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
