ov_add_test(tst_dlstate SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_dlstate.cpp LIBS ov::downlink Qt5::DBus)
