ov_add_test(tst_logsendworker SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_logsendworker.cpp LIBS ov::downlink Qt5::DBus)
target_include_directories(tst_logsendworker PRIVATE ${CMAKE_SOURCE_DIR})
