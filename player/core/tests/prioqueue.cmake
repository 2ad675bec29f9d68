# The priority queues and the playability rules of blocks and spots, over
# real media files in the test's box root.
ov_add_test(tst_prioqueue SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_prioqueue.cpp ${CMAKE_CURRENT_LIST_DIR}/corefixture.h
            LIBS ov::playercore Qt5::Xml)
