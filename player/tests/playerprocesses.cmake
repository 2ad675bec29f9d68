# Two player processes on two monitors of one private X server.
ov_add_test(tst_playerprocesses SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_playerprocesses.cpp
                                        ${CMAKE_CURRENT_LIST_DIR}/playerprocess.h
                                        ${CMAKE_CURRENT_LIST_DIR}/playerprocess.cpp
            LIBS ov::playercore Qt5::DBus
            ENVIRONMENT OV_PLAYER_PROGRAM=$<TARGET_FILE:ovPlayer>)
add_dependencies(tst_playerprocesses ovPlayer)
