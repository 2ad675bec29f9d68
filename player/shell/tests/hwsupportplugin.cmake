# Two hardware-support libraries: one complete, one without a function.
foreach(variant complete incomplete)
  add_library(ov_test_hwsupport_${variant} MODULE ${CMAKE_CURRENT_LIST_DIR}/hwsupportlibrary.cpp)
  set_target_properties(ov_test_hwsupport_${variant} PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${OV_TEST_BIN_DIR})
endforeach()
target_compile_definitions(ov_test_hwsupport_incomplete PRIVATE OV_HW_WITHOUT_COPYMODE)
ov_add_test(tst_hwsupportplugin SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_hwsupportplugin.cpp
            ${CMAKE_SOURCE_DIR}/common/addons/tests/addonfixture.h LIBS ov::playershell)
add_dependencies(tst_hwsupportplugin ov_test_hwsupport_complete ov_test_hwsupport_incomplete)
