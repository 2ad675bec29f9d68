# Project-wide compiler settings: warnings, Qt defines, sanitizers and ccache.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

add_compile_options(-Wall -Wextra -Wsuggest-override)
if(OV_WERROR)
  add_compile_options(-Werror)
endif()

add_compile_definitions(
  QT_NO_FOREACH
  QT_DISABLE_DEPRECATED_BEFORE=0x050F00
  QT_MESSAGELOGCONTEXT
  # Every conversion between bytes and text, or text and URL, is spelled out.
  QT_NO_CAST_FROM_ASCII
  QT_NO_CAST_TO_ASCII
  QURL_NO_CAST_FROM_STRING
  QT_NO_CAST_FROM_BYTEARRAY
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT)

# The same strict defines by name, for targets that list them; they hold
# project-wide above.
set(OV_STRICT_QT_DEFINES
  QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QURL_NO_CAST_FROM_STRING
  QT_NO_CAST_FROM_BYTEARRAY QT_NO_NARROWING_CONVERSIONS_IN_CONNECT)

# Crash traces resolve our own function names only when the symbols are exported.
add_link_options(-rdynamic)
# Every test program carries the debug information of the static libraries it
# links; compressed, a build folder takes about a third less disk.
add_link_options(-Wl,--compress-debug-sections=zlib)

if(OV_SANITIZE)
  set(_ov_san -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_compile_options(${_ov_san})
  add_link_options(${_ov_san})
endif()

set(CMAKE_AUTOMOC ON)
set(CMAKE_AUTORCC ON)
