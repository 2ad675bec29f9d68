ov_add_test(tst_jsonnesting SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_jsonnesting.cpp LIBS ov::runtime)
