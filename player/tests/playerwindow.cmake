# The program's window on a private X server: what it shows and whom it tells.
ov_add_test(tst_playerwindow SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_playerwindow.cpp
                                     ${CMAKE_CURRENT_LIST_DIR}/playerprocess.h
                                     ${CMAKE_CURRENT_LIST_DIR}/playerprocess.cpp
            LIBS ov::playercore ov::testsupport_screengrab Qt5::DBus Qt5::Gui
            ENVIRONMENT OV_PLAYER_PROGRAM=$<TARGET_FILE:ovPlayer>
            # Eight player starts, each with its screen checks, under the parallel sanitizer run.
            TIMEOUT 420)
add_dependencies(tst_playerwindow ovPlayer fake_overseer)
