ov_add_test(tst_virtualkeyboard SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_virtualkeyboard.cpp LIBS ov::playercontent)
