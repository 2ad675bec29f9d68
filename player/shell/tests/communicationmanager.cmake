ov_add_test(tst_communicationmanager SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_communicationmanager.cpp
            LIBS ov::playershell Qt5::Network)
