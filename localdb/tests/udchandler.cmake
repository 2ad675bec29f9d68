ov_add_test_helper(udchandler_helper SOURCES ${CMAKE_CURRENT_LIST_DIR}/udchandler_helper.cpp LIBS ov::localdb)
ov_add_test(tst_udchandler SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_udchandler.cpp LIBS ov::localdb)
add_dependencies(tst_udchandler udchandler_helper)
ov_add_test(tst_udcconcurrency SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_udcconcurrency.cpp LIBS ov::localdb
            TIMEOUT 300)
add_dependencies(tst_udcconcurrency udchandler_helper)
