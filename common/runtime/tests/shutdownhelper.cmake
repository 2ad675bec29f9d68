ov_add_test_helper(shutdown_child SOURCES ${CMAKE_CURRENT_LIST_DIR}/shutdown_child.cpp LIBS ov::runtime ov::bus)
ov_add_test_helper(quit_sender SOURCES ${CMAKE_CURRENT_LIST_DIR}/quit_sender.cpp LIBS ov::platform)
ov_add_test(tst_shutdownhelper SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_shutdownhelper.cpp
            LIBS ov::runtime ov::testsupport TIMEOUT 180)
add_dependencies(tst_shutdownhelper shutdown_child quit_sender fake_overseer)
