ov_add_test(tst_playtimesworker SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_playtimesworker.cpp LIBS ov::downlink Qt5::DBus)
target_include_directories(tst_playtimesworker PRIVATE ${CMAKE_SOURCE_DIR})
