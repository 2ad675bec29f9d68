ov_add_test(tst_servicestore SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_servicestore.cpp LIBS ov::platform)
