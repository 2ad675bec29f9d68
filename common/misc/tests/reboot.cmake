ov_add_test(tst_reboot SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_reboot.cpp LIBS ov::misc)
