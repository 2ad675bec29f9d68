# The on-screen keyboard and the password dialog of the real program on
# private X servers of two screen sizes, their screens grabbed.
ov_add_test(tst_playerkeyboard SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_playerkeyboard.cpp
                                       ${CMAKE_CURRENT_LIST_DIR}/playerprocess.h
                                       ${CMAKE_CURRENT_LIST_DIR}/playerprocess.cpp
            LIBS ov::playercore ov::testsupport_screengrab Qt5::DBus Qt5::Gui
            LABELS xvfb TIMEOUT 300
            ENVIRONMENT OV_PLAYER_PROGRAM=$<TARGET_FILE:ovPlayer>)
add_dependencies(tst_playerkeyboard ovPlayer)
