ov_add_test(tst_networkworker SOURCES tst_networkworker.cpp messagelog.h messagelog.cpp watchdogrun.h watchdogrun.cpp
            LIBS ov::overseer)
add_dependencies(tst_networkworker overseer_testrun)
