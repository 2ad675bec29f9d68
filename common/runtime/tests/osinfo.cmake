ov_add_test(tst_osinfo SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_osinfo.cpp LIBS ov::runtime)
