ov_add_test(tst_avplayercontroller SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_avplayercontroller.cpp
            ${CMAKE_CURRENT_LIST_DIR}/corefixture.h ${CMAKE_CURRENT_LIST_DIR}/fakecontentitem.h
            LIBS ov::playercore Qt5::Xml Qt5::Qml Qt5::Concurrent)
