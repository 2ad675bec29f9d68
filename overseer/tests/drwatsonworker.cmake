ov_add_test(tst_drwatsonworker SOURCES tst_drwatsonworker.cpp messagelog.h messagelog.cpp LIBS ov::overseer)
