ov_add_test(tst_webengineplayer SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_webengineplayer.cpp
            LIBS ov_player_content_testsupport LABELS xvfb webengine TIMEOUT 300)
