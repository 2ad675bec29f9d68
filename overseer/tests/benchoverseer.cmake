# Run by hand (not a CTest entry): test-bin/bench_overseer
ov_add_test_helper(bench_overseer SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_overseer.cpp
                   ${CMAKE_CURRENT_LIST_DIR}/watchdogrun.h ${CMAKE_CURRENT_LIST_DIR}/watchdogrun.cpp
                   LIBS ov::overseer ov::testsupport Qt5::Test)
add_dependencies(bench_overseer watched_tool overseer_testrun)
