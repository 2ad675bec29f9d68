ov_add_test(tst_playercontrol SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_playercontrol.cpp ${CMAKE_CURRENT_LIST_DIR}/fakewindowworker.h LIBS ov::playershell)
