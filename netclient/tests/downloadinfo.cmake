ov_add_test(tst_downloadinfo SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_downloadinfo.cpp LIBS ov::netclient)
