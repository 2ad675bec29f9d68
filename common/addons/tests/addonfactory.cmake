ov_add_test(tst_addonfactory SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_addonfactory.cpp LIBS ov::addons)
add_dependencies(tst_addonfactory addon_program ov_test_library ov_test_plugin)
