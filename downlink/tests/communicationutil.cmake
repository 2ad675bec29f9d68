ov_add_test(tst_communicationutil SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_communicationutil.cpp LIBS ov::downlink)
