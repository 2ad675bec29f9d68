ov_add_test(tst_clientverificationworker SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_clientverificationworker.cpp LIBS ov::downlink)
target_include_directories(tst_clientverificationworker PRIVATE ${CMAKE_SOURCE_DIR})
