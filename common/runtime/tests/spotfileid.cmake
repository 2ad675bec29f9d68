ov_add_test(tst_spotfileid SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_spotfileid.cpp LIBS ov::runtime)
