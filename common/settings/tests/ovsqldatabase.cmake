ov_add_test_helper(store_child SOURCES ${CMAKE_CURRENT_LIST_DIR}/store_child.cpp LIBS ov::settings)
ov_add_test(tst_ovsqldatabase SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_ovsqldatabase.cpp LIBS ov::settings)
add_dependencies(tst_ovsqldatabase store_child)
