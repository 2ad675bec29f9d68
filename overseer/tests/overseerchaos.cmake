ov_add_test(tst_overseerchaos SOURCES tst_overseerchaos.cpp watchdogrun.h watchdogrun.cpp LIBS ov::overseer
            TIMEOUT 300)
add_dependencies(tst_overseerchaos watched_tool overseer_testrun)
