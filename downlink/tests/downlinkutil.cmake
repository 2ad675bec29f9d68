ov_add_test(tst_downlinkutil SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_downlinkutil.cpp LIBS ov::downlink)
target_include_directories(tst_downlinkutil PRIVATE ${CMAKE_SOURCE_DIR})
