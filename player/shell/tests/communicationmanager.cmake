ov_add_test(tst_communicationmanager SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_communicationmanager.cpp
            LIBS ov::playershell Qt5::Network)
# Port 8080 on loopback: the run command tests start the web server on it.
set_tests_properties(tst_communicationmanager PROPERTIES RESOURCE_LOCK port-8080)
