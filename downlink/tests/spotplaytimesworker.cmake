ov_add_test(tst_spotplaytimesworker SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_spotplaytimesworker.cpp LIBS ov::downlink)
target_include_directories(tst_spotplaytimesworker PRIVATE ${CMAKE_SOURCE_DIR})
