ov_add_test(tst_chartsendworker SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_chartsendworker.cpp LIBS ov::downlink Qt5::Network)
ov_add_test(tst_chartcreateworker SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_chartcreateworker.cpp LIBS ov::downlink Qt5::Network)
