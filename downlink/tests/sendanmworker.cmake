ov_add_test(tst_sendanmworker SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_sendanmworker.cpp LIBS ov::downlink)
target_include_directories(tst_sendanmworker PRIVATE ${CMAKE_SOURCE_DIR})
