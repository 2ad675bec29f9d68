ov_add_test(tst_timedworker SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_timedworker.cpp LIBS ov::downlink Qt5::Network)
