ov_add_test(tst_screencontrollerworker SOURCES tst_screencontrollerworker.cpp displaytools.h displaytools.cpp
            LIBS ov::screencontroller)
add_dependencies(tst_screencontrollerworker fake_displaytool fake_overseer)
