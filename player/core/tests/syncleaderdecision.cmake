# The sync leader decisions, members of one group wired in-process.
ov_add_test(tst_syncleaderdecision SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_syncleaderdecision.cpp LIBS ov::playercore)
