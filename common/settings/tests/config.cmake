ov_add_test_helper(config_child SOURCES ${CMAKE_CURRENT_LIST_DIR}/config_child.cpp LIBS ov::settings)
ov_add_test(tst_config SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_config.cpp LIBS ov::settings)
add_dependencies(tst_config config_child)
ov_add_test(tst_downloadlimit SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_downloadlimit.cpp LIBS ov::settings)
