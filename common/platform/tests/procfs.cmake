ov_add_test(tst_procfs SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_procfs.cpp LIBS ov::platform)
