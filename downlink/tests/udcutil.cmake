ov_add_test(tst_udcutil SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_udcutil.cpp LIBS ov::downlink)
add_dependencies(tst_udcutil fake_player)
