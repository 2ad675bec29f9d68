# ov_add_library(<target> ALIAS <alias> [SOURCES <files...>] [PUBLIC <libs...>]
#                [PRIVATE <libs...>] [NO_MOC])
#   One static library per folder: its sources (every *.h and *.cpp beside the
#   calling CMakeLists.txt unless SOURCES names them, so a part grows without
#   editing a list), its alias, the folder's parent as the include root (code
#   includes "<folder>/<file>.h"), the folder's tests/ when testing and its
#   benchmarks/ when benchmarks are built.
function(ov_add_library target)
  cmake_parse_arguments(L "NO_MOC" "ALIAS" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
  if(NOT L_SOURCES)
    file(GLOB L_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  add_library(${target} STATIC ${L_SOURCES})
  add_library(${L_ALIAS} ALIAS ${target})
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/..)
  target_link_libraries(${target} PUBLIC ${L_PUBLIC} PRIVATE ${L_PRIVATE})
  if(L_NO_MOC)
    set_target_properties(${target} PROPERTIES AUTOMOC OFF)
  endif()
  if(BUILD_TESTING AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests/CMakeLists.txt)
    add_subdirectory(tests)
  endif()
  if(OV_BUILD_BENCHMARKS AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/benchmarks/CMakeLists.txt)
    add_subdirectory(benchmarks)
  endif()
endfunction()
