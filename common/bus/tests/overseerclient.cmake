ov_add_test(tst_overseerclient SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_overseerclient.cpp LIBS ov::bus)
add_dependencies(tst_overseerclient fake_overseer)
