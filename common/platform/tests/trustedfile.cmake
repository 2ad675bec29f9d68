ov_add_test(tst_trustedfile SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_trustedfile.cpp LIBS ov::platform)
