ov_add_test(tst_queuemanager SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_queuemanager.cpp LIBS ov::downlink)
