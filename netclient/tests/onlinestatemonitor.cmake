ov_add_test(tst_onlinestatemonitor SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_onlinestatemonitor.cpp LIBS ov::netclient Qt5::Network)
