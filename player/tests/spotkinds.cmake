# Every kind of spot in the real program, its screen grabbed: the player with
# the web server beside it on a private bus and a private X server.
ov_add_test(tst_spotkinds SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_spotkinds.cpp
                                  ${CMAKE_CURRENT_LIST_DIR}/playerprocess.h
                                  ${CMAKE_CURRENT_LIST_DIR}/playerprocess.cpp
                                  ${CMAKE_CURRENT_LIST_DIR}/webserverprocess.h
                                  ${CMAKE_CURRENT_LIST_DIR}/webserverprocess.cpp
            LIBS ov::playercore ov::testsupport_screengrab Qt5::DBus Qt5::Gui
            LABELS xvfb webengine media TIMEOUT 420
            ENVIRONMENT OV_PLAYER_PROGRAM=$<TARGET_FILE:ovPlayer> OV_SERVER_PROGRAM=$<TARGET_FILE:ovServer>)
add_dependencies(tst_spotkinds ovPlayer ovServer)
