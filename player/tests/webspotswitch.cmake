# A web page after a picture in the real program, its screen grabbed often;
# the page also from a slow loopback server.
ov_add_test(tst_webspotswitch SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_webspotswitch.cpp
                                      ${CMAKE_CURRENT_LIST_DIR}/playerprocess.h
                                      ${CMAKE_CURRENT_LIST_DIR}/playerprocess.cpp
            LIBS ov::playercore ov::testsupport_screengrab ov::testsupport_httpfixture Qt5::DBus Qt5::Gui
            LABELS xvfb webengine TIMEOUT 600
            ENVIRONMENT OV_PLAYER_PROGRAM=$<TARGET_FILE:ovPlayer>)
add_dependencies(tst_webspotswitch ovPlayer)
