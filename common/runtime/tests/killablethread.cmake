ov_add_test(tst_killablethread SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_killablethread.cpp LIBS ov::runtime)
