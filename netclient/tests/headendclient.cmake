ov_add_test(tst_headendclient SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_headendclient.cpp LIBS ov::netclient Qt5::Network)
