ov_add_test(tst_supportedfeaturesworker SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_supportedfeaturesworker.cpp LIBS ov::downlink)
target_include_directories(tst_supportedfeaturesworker PRIVATE ${CMAKE_SOURCE_DIR})
