ov_add_test(tst_storethreads SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_storethreads.cpp LIBS ov::localdb)
