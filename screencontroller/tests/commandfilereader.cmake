ov_add_test(tst_commandfilereader SOURCES tst_commandfilereader.cpp LIBS ov::screencontroller)
