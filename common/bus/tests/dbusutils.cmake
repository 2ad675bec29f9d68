ov_add_test_helper(bustool_child SOURCES ${CMAKE_CURRENT_LIST_DIR}/bustool_child.cpp LIBS ov::bus)
ov_add_test(tst_dbusutils SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_dbusutils.cpp LIBS ov::bus TIMEOUT 180)
add_dependencies(tst_dbusutils bustool_child fake_overseer)
