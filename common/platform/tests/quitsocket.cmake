ov_add_test(tst_quitsocket SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_quitsocket.cpp LIBS ov::platform)
