ov_add_test(tst_spotreportwriter SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_spotreportwriter.cpp
            LIBS ov::playercontent Qt5::Xml)
