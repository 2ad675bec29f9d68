ov_add_test_helper(statswriter_helper SOURCES ${CMAKE_CURRENT_LIST_DIR}/statswriter_helper.cpp
                   LIBS ov::localdb)
ov_add_test(tst_statswriter SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_statswriter.cpp
            ${CMAKE_CURRENT_LIST_DIR}/statsfixture.h LIBS ov::localdb)
add_dependencies(tst_statswriter statswriter_helper)
ov_add_test(tst_statswritercleanup SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_statswritercleanup.cpp
            ${CMAKE_CURRENT_LIST_DIR}/statsfixture.h LIBS ov::localdb)
ov_add_test(tst_statsconcurrency SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_statsconcurrency.cpp
            ${CMAKE_CURRENT_LIST_DIR}/statsfixture.h LIBS ov::localdb TIMEOUT 300)
add_dependencies(tst_statsconcurrency statswriter_helper)
