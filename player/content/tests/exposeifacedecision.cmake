ov_add_test(tst_exposeifacedecision SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_exposeifacedecision.cpp
            LIBS ov::playercontent)
