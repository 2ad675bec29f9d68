# Test helpers.
#
# ov_add_test(<name> SOURCES <files...> [LIBS <targets...>] [LABELS <labels...>]
#             [TIMEOUT <seconds>] [ENVIRONMENT <VAR=value...>])
#   One QtTest executable, one CTest entry. Every test runs in a fresh box root
#   (see testsupport/testmain.h), so tests never share files, and below a
#   guard (testsupport/testguard) that gives it a home of its own and ends
#   whatever it started when it ends.
#
# ov_add_test_helper(<name> SOURCES <files...> [LIBS <targets...>])
#   A small program a test starts as a subprocess; it is built next to the
#   tests so that ov::test::helperPath("<name>") finds it.
#
# ov_use_run_command(<test> [<program targets...>])
#   The test runs the README's run command (scripts/run, in OV_RUN_SCRIPT) with
#   the programs it always installs, the named ones and the watchdog's test
#   runner as ovOverseer, named in OV_RUN_PROGRAMS for ov::test::RunCommandBox.
#   The web server the command starts takes port 8080.
#
# ov_add_benchmark(<name> SOURCES <files...> [LIBS <targets...>])
#   A benchmark run by hand or by a script, never by CTest: built into
#   <build>/bench-bin when OV_BUILD_BENCHMARKS is on, with the test support
#   (box root, helper programs) linked.
set(OV_TEST_BIN_DIR ${CMAKE_BINARY_DIR}/test-bin)
set(OV_BENCH_BIN_DIR ${CMAKE_BINARY_DIR}/bench-bin)
set(OV_LSAN_SUPPRESSIONS ${CMAKE_SOURCE_DIR}/cmake/lsan.supp)

function(ov_add_test name)
  if(NOT BUILD_TESTING)
    return()
  endif()
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${OV_TEST_BIN_DIR})
  target_link_libraries(${name} PRIVATE ov_testguard ov::testsupport Qt5::Test ${T_LIBS})
  add_test(NAME ${name} COMMAND ${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set_tests_properties(${name} PROPERTIES
    TIMEOUT ${T_TIMEOUT}
    LABELS "${T_LABELS}"
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;OV_TEST_BIN_DIR=${OV_TEST_BIN_DIR};LSAN_OPTIONS=suppressions=${OV_LSAN_SUPPRESSIONS}:print_suppressions=0;ASAN_OPTIONS=detect_leaks=1:abort_on_error=0;UBSAN_OPTIONS=print_stacktrace=1;${T_ENVIRONMENT}")
endfunction()

function(ov_add_test_helper name)
  if(NOT BUILD_TESTING)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${OV_TEST_BIN_DIR})
  target_link_libraries(${name} PRIVATE ${T_LIBS})
endfunction()

function(ov_use_run_command test)
  if(NOT BUILD_TESTING)
    return()
  endif()
  set(programs ovPlayer ovLauncher ovServer ovAccessKey ovServiceSupervisor ${ARGN})
  set(links "ovOverseer=$<TARGET_FILE:overseer_testrun>")
  foreach(program ${programs})
    string(APPEND links ":${program}=$<TARGET_FILE:${program}>")
  endforeach()
  add_dependencies(${test} ${programs} overseer_testrun)
  set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT
               "OV_RUN_SCRIPT=${CMAKE_SOURCE_DIR}/scripts/run" "OV_RUN_PROGRAMS=${links}")
  set_property(TEST ${test} APPEND PROPERTY RESOURCE_LOCK port-8080)
endfunction()

function(ov_add_benchmark name)
  if(NOT OV_BUILD_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${OV_BENCH_BIN_DIR})
  target_link_libraries(${name} PRIVATE ov::testsupport Qt5::Test ${B_LIBS})
endfunction()
