ov_add_test(tst_asidefile SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_asidefile.cpp LIBS ov::platform)
