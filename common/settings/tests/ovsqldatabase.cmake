ov_add_test_helper(store_child SOURCES ${CMAKE_CURRENT_LIST_DIR}/store_child.cpp LIBS ov::settings)
# The read-only cases run the helper as nobody, in the group nogroup, which
# then owns the box's database folder as the tools' group.
ov_add_test(tst_ovsqldatabase SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_ovsqldatabase.cpp LIBS ov::settings
            ENVIRONMENT ORVANTA_TOOLS_GROUP=nogroup)
add_dependencies(tst_ovsqldatabase store_child)
