ov_add_test(tst_overseerworker SOURCES tst_overseerworker.cpp messagelog.h messagelog.cpp watchdogrun.h watchdogrun.cpp
            LIBS ov::overseer TIMEOUT 240)
add_dependencies(tst_overseerworker watched_tool overseer_testrun)
add_dependencies(tst_overseerworker fake_screencontroller)
add_dependencies(tst_overseerworker ovServiceSupervisor)
target_compile_definitions(tst_overseerworker PRIVATE OV_SERVICE_SUPERVISOR="$<TARGET_FILE:ovServiceSupervisor>")
