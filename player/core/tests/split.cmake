# The split loop and the split kinds, with the real image and PDF
# controllers, fake content items and real image files.
ov_add_test(tst_split SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_split.cpp ${CMAKE_CURRENT_LIST_DIR}/corefixture.h
            ${CMAKE_CURRENT_LIST_DIR}/fakecontentitem.h ${CMAKE_CURRENT_LIST_DIR}/splitharness.h
            ${CMAKE_CURRENT_LIST_DIR}/threadlog.h
            LIBS ov::playercore ov::playercontent Qt5::Xml Qt5::Qml Qt5::Gui TIMEOUT 180)
ov_add_test(tst_splitevents SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_splitevents.cpp ${CMAKE_CURRENT_LIST_DIR}/corefixture.h
            ${CMAKE_CURRENT_LIST_DIR}/fakecontentitem.h ${CMAKE_CURRENT_LIST_DIR}/splitharness.h
            ${CMAKE_CURRENT_LIST_DIR}/threadlog.h
            LIBS ov::playercore Qt5::Xml Qt5::Qml Qt5::Gui Qt5::Concurrent Qt5::Network TIMEOUT 180)
