ov_add_test(tst_catrust SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_catrust.cpp LIBS ov::netclient Qt5::Network)
