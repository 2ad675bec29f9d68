ov_add_test(tst_virtualkeyboard SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_virtualkeyboard.cpp LIBS ov::playercontent)
# The dialog in a window under Xvfb, typing into a web page's text field.
ov_add_test(tst_virtualkeyboarddialog SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_virtualkeyboarddialog.cpp
            LIBS ov_player_content_testsupport LABELS xvfb webengine TIMEOUT 300)
