ov_add_test(tst_dailyaccesscode SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_dailyaccesscode.cpp LIBS ov::runtime)
