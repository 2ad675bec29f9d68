# Two player processes, each on its own display of a private Xorg server
# with two RandR outputs, their screens grabbed.
ov_add_test(tst_playerdisplays SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_playerdisplays.cpp
                                       ${CMAKE_CURRENT_LIST_DIR}/playerprocess.h
                                       ${CMAKE_CURRENT_LIST_DIR}/playerprocess.cpp
            LIBS ov::playercore ov::testsupport_screengrab Qt5::DBus Qt5::Gui
            LABELS xorg TIMEOUT 300
            ENVIRONMENT OV_PLAYER_PROGRAM=$<TARGET_FILE:ovPlayer>)
add_dependencies(tst_playerdisplays ovPlayer)
