# The program started as a process on a private bus and a private X server.
ov_add_test(tst_ovplayer SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_ovplayer.cpp
                                 ${CMAKE_CURRENT_LIST_DIR}/playerprocess.h
                                 ${CMAKE_CURRENT_LIST_DIR}/playerprocess.cpp
            LIBS ov::playercore Qt5::DBus Qt5::Network
            ENVIRONMENT OV_PLAYER_PROGRAM=$<TARGET_FILE:ovPlayer>)
add_dependencies(tst_ovplayer ovPlayer fake_screencontroller fake_busname)
