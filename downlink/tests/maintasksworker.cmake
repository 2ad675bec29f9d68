ov_add_test(tst_maintasksworker SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_maintasksworker.cpp LIBS ov::downlink
            TIMEOUT 180)
target_include_directories(tst_maintasksworker PRIVATE ${CMAKE_SOURCE_DIR})
