ov_add_test(tst_pdfplayer SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_pdfplayer.cpp
            LIBS ov_player_content_testsupport LABELS xvfb)
