# The maintenance dialogs of the real program on a landscape and a portrait
# private X server, their screens grabbed.
ov_add_test(tst_dialogsfit SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_dialogsfit.cpp
                                   ${CMAKE_CURRENT_LIST_DIR}/playerprocess.h
                                   ${CMAKE_CURRENT_LIST_DIR}/playerprocess.cpp
            LIBS ov::playercore ov::testsupport_screengrab Qt5::DBus Qt5::Gui
            LABELS xvfb TIMEOUT 300
            ENVIRONMENT OV_PLAYER_PROGRAM=$<TARGET_FILE:ovPlayer>)
add_dependencies(tst_dialogsfit ovPlayer)
