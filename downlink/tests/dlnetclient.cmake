ov_add_test(tst_dlnetclient SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_dlnetclient.cpp LIBS ov::downlink Qt5::DBus)
target_include_directories(tst_dlnetclient PRIVATE ${CMAKE_SOURCE_DIR})
add_dependencies(tst_dlnetclient fake_screencontroller fake_player)
# Rewrites the play-time lists and holidays in a loop until the test kills it.
ov_add_test_helper(dlnetclient_rewriter SOURCES ${CMAKE_CURRENT_LIST_DIR}/dlnetclient_rewriter.cpp LIBS ov::downlink)
add_dependencies(tst_dlnetclient dlnetclient_rewriter)
