ov_add_test(tst_downlinkconfig SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_downlinkconfig.cpp LIBS ov::downlink)
