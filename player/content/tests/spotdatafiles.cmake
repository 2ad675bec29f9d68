ov_add_test(tst_spotdatafiles SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_spotdatafiles.cpp LIBS ov::playercontent)
