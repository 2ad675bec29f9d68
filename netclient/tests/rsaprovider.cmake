ov_add_test(tst_rsaprovider SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_rsaprovider.cpp ${CMAKE_CURRENT_LIST_DIR}/opensslcli.h
            LIBS ov::netclient)
