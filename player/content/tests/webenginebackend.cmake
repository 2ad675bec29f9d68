ov_add_test(tst_webenginebackend SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_webenginebackend.cpp
            LIBS ov::playercontent LABELS xvfb webengine)
