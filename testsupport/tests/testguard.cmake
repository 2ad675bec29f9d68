ov_add_test_helper(testguard_child SOURCES ${CMAKE_CURRENT_LIST_DIR}/testguard_child.cpp
                   LIBS ov_testguard ov::testsupport Qt5::Test)
ov_add_test(tst_testguard SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_testguard.cpp)
add_dependencies(tst_testguard testguard_child)
