ov_add_test(tst_overseermain SOURCES tst_overseermain.cpp watchdogrun.h watchdogrun.cpp LIBS ov::overseer TIMEOUT 180)
add_dependencies(tst_overseermain overseer_testrun ovOverseer)
target_compile_definitions(tst_overseermain PRIVATE OV_OVERSEER_PROGRAM="$<TARGET_FILE:ovOverseer>")
