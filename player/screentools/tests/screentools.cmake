ov_add_test(tst_screentools SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_screentools.cpp LIBS ov::screentools Qt5::Gui)
