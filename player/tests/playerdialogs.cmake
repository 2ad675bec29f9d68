# The window's dialogs and overlays with the player's own QML, in the test's
# process under a private X server.
ov_add_test(tst_playerdialogs SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_playerdialogs.cpp
                                      ${CMAKE_SOURCE_DIR}/player/shell/qml/qml.qrc
            LIBS ov::playershell Qt5::Quick)
add_dependencies(tst_playerdialogs fake_downlink)
