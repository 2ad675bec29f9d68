ov_add_test(tst_browserbackendmanager SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_browserbackendmanager.cpp
            LIBS ov::playercontent)
