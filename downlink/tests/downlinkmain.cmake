# The runner uses only the header-only machine recorder of the test support.
ov_add_test_helper(downlink_testrun SOURCES ${CMAKE_CURRENT_LIST_DIR}/downlink_testrun.cpp LIBS ov::downlink)
target_include_directories(downlink_testrun PRIVATE ${CMAKE_SOURCE_DIR})
ov_add_test(tst_downlinkmain SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_downlinkmain.cpp LIBS ov::downlink Qt5::DBus TIMEOUT 180
            ENVIRONMENT OV_DOWNLINK_PROGRAM=$<TARGET_FILE:ovDownlink>)
add_dependencies(tst_downlinkmain downlink_testrun ovDownlink fake_overseer fake_player fake_screencontroller)
target_compile_definitions(tst_downlinkmain PRIVATE
  OV_PLAYLIST_FIXTURES="${CMAKE_SOURCE_DIR}/playlist/tests/data/playlist-b/files")
target_include_directories(tst_downlinkmain PRIVATE ${CMAKE_SOURCE_DIR})
