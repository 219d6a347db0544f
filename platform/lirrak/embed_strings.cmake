# Writes the English string tables (TABLES, a ;-list of files, concatenated
# in order) into a C++ source as one byte array, so liblirrak always has a
# text for every key without a file at run time.
string(REPLACE "|" ";" TABLES "${TABLES}")
set(bytes "")
foreach(f ${TABLES})
  file(READ ${f} hex HEX)
  string(APPEND bytes "${hex}0a")
endforeach()
string(LENGTH "${bytes}" hexlen)
math(EXPR size "${hexlen} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," body "${bytes}")
file(WRITE ${OUT}.tmp "// Generated from the English string tables; do not edit.\n#include <cstddef>\nextern const char kLirrakEnglishTable[];\nextern const size_t kLirrakEnglishTableSize;\nconst char kLirrakEnglishTable[] = {\n  ${body}'\\0'};\nconst size_t kLirrakEnglishTableSize = ${size};\n")
file(RENAME ${OUT}.tmp ${OUT})
