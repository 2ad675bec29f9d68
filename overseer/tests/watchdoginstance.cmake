ov_add_test(tst_watchdoginstance SOURCES tst_watchdoginstance.cpp messagelog.h messagelog.cpp watchdogrun.h watchdogrun.cpp LIBS ov::overseer TIMEOUT 180)
add_dependencies(tst_watchdoginstance watched_tool)
