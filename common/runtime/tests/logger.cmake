ov_add_test_helper(logger_child SOURCES ${CMAKE_CURRENT_LIST_DIR}/logger_child.cpp LIBS ov::runtime)
ov_add_test(tst_logger SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_logger.cpp LIBS ov::runtime)
add_dependencies(tst_logger logger_child)
