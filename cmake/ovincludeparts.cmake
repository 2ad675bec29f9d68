# Includes every *.cmake file beside the calling CMakeLists.txt, sorted: each
# topic of a shared tests/ folder registers its own tests in a file of its own.
file(GLOB _ov_parts CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cmake)
list(SORT _ov_parts)
foreach(_ov_part ${_ov_parts})
  include(${_ov_part})
endforeach()
