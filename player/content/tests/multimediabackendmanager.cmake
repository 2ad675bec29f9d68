ov_add_test(tst_multimediabackendmanager SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_multimediabackendmanager.cpp
            LIBS ov::playercontent)
