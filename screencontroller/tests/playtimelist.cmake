ov_add_test(tst_playtimelist SOURCES tst_playtimelist.cpp LIBS ov::screencontroller)
