ov_add_test(tst_chartwriter SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_chartwriter.cpp LIBS ov::downlink Qt5::Sql)
