ov_add_test(tst_overseerconfig SOURCES tst_overseerconfig.cpp messagelog.h messagelog.cpp LIBS ov::overseer)
