# Shader transitions between spots in the real program, its screen grabbed.
ov_add_test(tst_spottransitions SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_spottransitions.cpp
                                        ${CMAKE_CURRENT_LIST_DIR}/playerprocess.h
                                        ${CMAKE_CURRENT_LIST_DIR}/playerprocess.cpp
            LIBS ov::playercore ov::testsupport_screengrab Qt5::DBus Qt5::Gui
            LABELS xvfb TIMEOUT 420
            ENVIRONMENT OV_PLAYER_PROGRAM=$<TARGET_FILE:ovPlayer>)
add_dependencies(tst_spottransitions ovPlayer)
