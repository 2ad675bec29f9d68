ov_add_test(tst_playerconfig SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_playerconfig.cpp LIBS ov::playercore)
