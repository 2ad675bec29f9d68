# cmake -DIN=<text file> -DOUT=<header> -DNAME=<identifier> -P EmbedText.cmake
# Writes a header that holds the file's text as one constant, so a program
# carries a checked-in template without reading it at run time.
file(READ ${IN} _text)
set(_delimiter "ovtext")
string(FIND "${_text}" ")${_delimiter}\"" _clash)
if(NOT _clash EQUAL -1)
  message(FATAL_ERROR "${IN} holds the raw-string delimiter")
endif()
file(WRITE ${OUT}.tmp "#pragma once\n\n// Generated from ${IN}; do not edit.\ninline constexpr const char ${NAME}[] = R\"${_delimiter}(${_text})${_delimiter}\";\n")
file(RENAME ${OUT}.tmp ${OUT})
