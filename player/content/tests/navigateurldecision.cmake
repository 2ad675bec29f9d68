ov_add_test(tst_navigateurldecision SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_navigateurldecision.cpp
            LIBS ov::playercontent)
