# The real program at rest: a still picture with the browser backend up
# uses next to no processor time, also after each command that switches it,
# given over the web server's REST interface and over the bus.
ov_add_test(tst_playeridle SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_playeridle.cpp
                                   ${CMAKE_CURRENT_LIST_DIR}/playerprocess.h
                                   ${CMAKE_CURRENT_LIST_DIR}/playerprocess.cpp
                                   ${CMAKE_CURRENT_LIST_DIR}/webserverprocess.h
                                   ${CMAKE_CURRENT_LIST_DIR}/webserverprocess.cpp
            LIBS ov::playercore ov::testsupport_screengrab Qt5::DBus Qt5::Gui
            # Nine player starts, each with ten seconds of measurement.
            LABELS xvfb webengine TIMEOUT 600
            ENVIRONMENT OV_PLAYER_PROGRAM=$<TARGET_FILE:ovPlayer> OV_SERVER_PROGRAM=$<TARGET_FILE:ovServer>)
add_dependencies(tst_playeridle ovPlayer ovServer)
