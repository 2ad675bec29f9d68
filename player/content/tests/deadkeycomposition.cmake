ov_add_test(tst_deadkeycomposition SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_deadkeycomposition.cpp LIBS ov::playercontent)
