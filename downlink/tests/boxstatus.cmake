ov_add_test(tst_boxstatus SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_boxstatus.cpp LIBS ov::downlink Qt5::Sql)
target_include_directories(tst_boxstatus PRIVATE ${CMAKE_SOURCE_DIR})
add_dependencies(tst_boxstatus fake_player fake_busname)
