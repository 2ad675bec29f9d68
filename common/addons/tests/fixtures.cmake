# What the addon tests install as addons: a program for the exec and helper
# kinds, a library and a Qt plug-in, all next to the test executables.
ov_add_test_helper(addon_program SOURCES ${CMAKE_CURRENT_LIST_DIR}/addon_program.cpp)
foreach(module ov_test_library ov_test_plugin)
  if(module STREQUAL ov_test_library)
    add_library(${module} MODULE ${CMAKE_CURRENT_LIST_DIR}/testlibrary.cpp)
  else()
    add_library(${module} MODULE ${CMAKE_CURRENT_LIST_DIR}/testplugin.cpp)
    target_link_libraries(${module} PRIVATE Qt5::Core)
  endif()
  set_target_properties(${module} PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${OV_TEST_BIN_DIR})
endforeach()
