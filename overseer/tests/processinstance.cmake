ov_add_test(tst_processinstance SOURCES tst_processinstance.cpp LIBS ov::overseer)
