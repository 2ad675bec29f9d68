# The real program while a new playlist is activated the way the agent does
# it, its screen grabbed: never black in between.
ov_add_test(tst_playlistactivation SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_playlistactivation.cpp
                                           ${CMAKE_CURRENT_LIST_DIR}/playerprocess.h
                                           ${CMAKE_CURRENT_LIST_DIR}/playerprocess.cpp
            LIBS ov::playercore ov::testsupport_screengrab Qt5::DBus Qt5::Gui Qt5::Xml
            LABELS xvfb TIMEOUT 300
            ENVIRONMENT OV_PLAYER_PROGRAM=$<TARGET_FILE:ovPlayer>)
add_dependencies(tst_playlistactivation ovPlayer)
