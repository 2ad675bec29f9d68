# The playlist reader over real playlist files and inotify watches in the
# test's box root.
ov_add_test(tst_asyncplaylistreader SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_asyncplaylistreader.cpp
            ${CMAKE_CURRENT_LIST_DIR}/corefixture.h ${CMAKE_CURRENT_LIST_DIR}/threadlog.h
            LIBS ov::playercore Qt5::Xml Qt5::Gui)
