ov_add_test(tst_playerdetails SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_playerdetails.cpp
            ${CMAKE_CURRENT_LIST_DIR}/fakewindowworker.h LIBS ov::playershell)
