ov_add_test_helper(process_child SOURCES ${CMAKE_CURRENT_LIST_DIR}/process_child.cpp)
ov_add_test_helper(launch_starter SOURCES ${CMAKE_CURRENT_LIST_DIR}/launch_starter.cpp LIBS ov::runtime)
ov_add_test(tst_processutil SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_processutil.cpp
            LIBS ov::runtime TIMEOUT 180)
add_dependencies(tst_processutil process_child launch_starter shutdown_child)
ov_add_benchmark(bench_processutil SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_processutil.cpp LIBS ov::runtime)
if(TARGET bench_processutil)
  add_dependencies(bench_processutil process_child)
endif()
