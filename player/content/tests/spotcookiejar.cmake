ov_add_test(tst_spotcookiejar SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_spotcookiejar.cpp LIBS ov::playercontent)
