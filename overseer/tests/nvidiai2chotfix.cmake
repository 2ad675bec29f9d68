ov_add_test(tst_nvidiai2chotfix SOURCES tst_nvidiai2chotfix.cpp messagelog.h messagelog.cpp watchdogrun.h
            watchdogrun.cpp LIBS ov::overseer)
add_dependencies(tst_nvidiai2chotfix overseer_testrun)
