ov_add_test(tst_downloadinfocontroller SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_downloadinfocontroller.cpp
            LIBS ov::playershell)
