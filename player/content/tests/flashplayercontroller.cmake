ov_add_test(tst_flashplayercontroller SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_flashplayercontroller.cpp
            LIBS ov::playercontent Qt5::Xml)
