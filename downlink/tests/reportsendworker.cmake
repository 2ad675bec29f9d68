ov_add_test(tst_reportsendworker SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_reportsendworker.cpp LIBS ov::downlink)
target_include_directories(tst_reportsendworker PRIVATE ${CMAKE_SOURCE_DIR})
