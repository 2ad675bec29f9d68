ov_add_test(tst_playerbase SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_playerbase.cpp
            LIBS ov_player_content_testsupport LABELS xvfb)
