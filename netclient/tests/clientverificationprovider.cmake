ov_add_test_helper(verification_child SOURCES ${CMAKE_CURRENT_LIST_DIR}/verification_child.cpp LIBS ov::netclient)
ov_add_test(tst_clientverificationprovider SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_clientverificationprovider.cpp
            ${CMAKE_CURRENT_LIST_DIR}/opensslcli.h LIBS ov::netclient)
add_dependencies(tst_clientverificationprovider verification_child)
