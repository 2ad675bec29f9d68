ov_add_test(tst_browserchannel SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_browserchannel.cpp
            LIBS ov_player_content_testsupport LABELS xvfb dbus)
add_dependencies(tst_browserchannel fake_overseer)
