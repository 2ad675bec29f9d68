ov_add_test_helper(contentserver_child SOURCES ${CMAKE_CURRENT_LIST_DIR}/contentserver_child.cpp LIBS ov::testsupport Qt5::Test)
ov_add_test(tst_contentserver SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_contentserver.cpp LIBS ov::netclient Qt5::Network)
add_dependencies(tst_contentserver contentserver_child)
