ov_add_test(tst_qtmultimediaplayer SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_qtmultimediaplayer.cpp
            LIBS ov_player_content_testsupport LABELS xvfb media)
