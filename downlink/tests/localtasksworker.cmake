ov_add_test(tst_localtasksworker SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_localtasksworker.cpp LIBS ov::downlink)
target_include_directories(tst_localtasksworker PRIVATE ${CMAKE_SOURCE_DIR})
add_dependencies(tst_localtasksworker fake_overseer)
