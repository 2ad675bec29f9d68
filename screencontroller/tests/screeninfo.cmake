ov_add_test(tst_screeninfo SOURCES tst_screeninfo.cpp displaytools.h displaytools.cpp LIBS ov::screencontroller)
add_dependencies(tst_screeninfo fake_displaytool)
