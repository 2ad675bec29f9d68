# The program with its test seams (the machine recorder is header-only).
ov_add_test_helper(screencontroller_testrun SOURCES screencontroller_testrun.cpp LIBS ov::screencontroller)
target_include_directories(screencontroller_testrun PRIVATE ${CMAKE_SOURCE_DIR})
ov_add_test(tst_screencontrollermain SOURCES tst_screencontrollermain.cpp screencontrollerrun.h screencontrollerrun.cpp
            displaytools.h displaytools.cpp
            LIBS ov::screencontroller TIMEOUT 180)
add_dependencies(tst_screencontrollermain ovScreenController screencontroller_testrun fake_overseer fake_displaytool fake_serialpeer)
target_compile_definitions(tst_screencontrollermain PRIVATE OV_SCREENCONTROLLER_PROGRAM="$<TARGET_FILE:ovScreenController>")
