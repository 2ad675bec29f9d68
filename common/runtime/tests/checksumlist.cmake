ov_add_test_helper(checksum_writer SOURCES ${CMAKE_CURRENT_LIST_DIR}/checksum_writer.cpp LIBS ov::runtime)
ov_add_test(tst_checksumlist SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_checksumlist.cpp LIBS ov::runtime)
add_dependencies(tst_checksumlist checksum_writer)
ov_add_benchmark(bench_checksumlist SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_checksumlist.cpp LIBS ov::runtime)
