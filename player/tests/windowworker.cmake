# The window worker in the running program: refresh policy, invalid playlists.
ov_add_test(tst_windowworker SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_windowworker.cpp
                                     ${CMAKE_CURRENT_LIST_DIR}/playerprocess.h
                                     ${CMAKE_CURRENT_LIST_DIR}/playerprocess.cpp
            LIBS ov::playercore Qt5::DBus Qt5::Gui
            ENVIRONMENT OV_PLAYER_PROGRAM=$<TARGET_FILE:ovPlayer>)
add_dependencies(tst_windowworker ovPlayer)
