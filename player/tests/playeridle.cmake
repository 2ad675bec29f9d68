# The real program at rest: a still picture with the browser backend up
# uses next to no processor time.
ov_add_test(tst_playeridle SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_playeridle.cpp
                                   ${CMAKE_CURRENT_LIST_DIR}/playerprocess.h
                                   ${CMAKE_CURRENT_LIST_DIR}/playerprocess.cpp
            LIBS ov::playercore ov::testsupport_screengrab Qt5::DBus Qt5::Gui
            LABELS xvfb webengine TIMEOUT 300
            ENVIRONMENT OV_PLAYER_PROGRAM=$<TARGET_FILE:ovPlayer>)
add_dependencies(tst_playeridle ovPlayer)
