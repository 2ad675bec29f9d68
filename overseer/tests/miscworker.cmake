ov_add_test(tst_miscworker SOURCES tst_miscworker.cpp messagelog.h messagelog.cpp LIBS ov::overseer)
add_dependencies(tst_miscworker fake_peer)
