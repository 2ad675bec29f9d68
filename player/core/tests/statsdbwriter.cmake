# The statistics writer thread over a real stats.db and anm.db.
ov_add_test_helper(statsdbwriter_helper SOURCES ${CMAKE_CURRENT_LIST_DIR}/statsdbwriter_helper.cpp
                   LIBS ov::playercore)
ov_add_test(tst_statsdbwriter SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_statsdbwriter.cpp
            ${CMAKE_CURRENT_LIST_DIR}/threadlog.h LIBS ov::playercore Qt5::Concurrent)
add_dependencies(tst_statsdbwriter statsdbwriter_helper)
