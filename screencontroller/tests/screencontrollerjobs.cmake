# The web-view program and the screenshot utility as the display controller
# meets them in the tools folder.
ov_add_test_helper(fake_displaytool SOURCES fake_displaytool.cpp)
ov_add_test(tst_screencontrollerjobs SOURCES tst_screencontrollerjobs.cpp displaytools.h displaytools.cpp
            LIBS ov::screencontroller)
add_dependencies(tst_screencontrollerjobs fake_displaytool fake_serialpeer fake_overseer)
