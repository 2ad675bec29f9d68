ov_add_test(tst_imageplayer SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_imageplayer.cpp
            LIBS ov_player_content_testsupport LABELS xvfb)
