# The reply fuzzer is built by clang (libFuzzer) apart from the project's compiler, from the same
# generated sources; it runs for a bounded time from a corpus the seed writer makes.
find_program(OV_CLANGXX NAMES clang++-14 clang++)
if(OV_CLANGXX AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(_fuzz_bin ${OV_TEST_BIN_DIR}/fuzz_soapreply)
  set(_fuzz_sources ${CMAKE_CURRENT_LIST_DIR}/fuzz_soapreply.cpp ${CMAKE_SOURCE_DIR}/soap/soapconvert.cpp
                    ${OV_SOAP_TYPE_SOURCES})
  set(_incs "$<TARGET_PROPERTY:ov_soap,INCLUDE_DIRECTORIES>" "$<TARGET_PROPERTY:Qt5::Core,INTERFACE_INCLUDE_DIRECTORIES>"
            "$<TARGET_PROPERTY:Qt5::Network,INTERFACE_INCLUDE_DIRECTORIES>")
  set(_flags -std=c++17 -O1 -g -fPIC -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
             -DQT_NO_CAST_FROM_ASCII -DQT_NO_CAST_TO_ASCII -DQT_NO_CAST_FROM_BYTEARRAY)
  # One object per source, so that the clang part of the build runs in parallel too.
  set(_fuzz_objects)
  foreach(src ${_fuzz_sources})
    get_filename_component(_name ${src} NAME_WE)
    set(_obj ${CMAKE_CURRENT_BINARY_DIR}/fuzz-objects/${_name}.o)
    add_custom_command(
      OUTPUT ${_obj}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/fuzz-objects
      COMMAND ${OV_CLANGXX} ${_flags} "-I$<JOIN:${_incs},;-I>" -c ${src} -o ${_obj}
      DEPENDS ${src} ov_soap
      COMMAND_EXPAND_LISTS VERBATIM)
    list(APPEND _fuzz_objects ${_obj})
  endforeach()
  add_custom_command(
    OUTPUT ${_fuzz_bin}
    COMMAND ${OV_CLANGXX} -fsanitize=fuzzer,address,undefined ${_fuzz_objects} -lkdsoap -lQt5Network -lQt5Core
            -o ${_fuzz_bin}
    DEPENDS ${_fuzz_objects}
    VERBATIM
    COMMENT "Linking the SOAP reply fuzzer (clang, libFuzzer)")
  add_custom_target(fuzz_soapreply ALL DEPENDS ${_fuzz_bin})

  ov_add_test_helper(soapfuzzseeds SOURCES ${CMAKE_CURRENT_LIST_DIR}/soapfuzzseeds.cpp LIBS ov_soap_fill)
  add_test(NAME fuzz_soapreply
           COMMAND sh -c "rm -rf \"$1\" && mkdir -p \"$1\" && \"$2\" \"$1/corpus\" && \"$3\" -max_total_time=30 -max_len=65536 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \"$1/corpus\" > \"$1/log\" 2>&1; rc=$?; tail -n 25 \"$1/log\"; exit $rc"
                   fuzz ${CMAKE_CURRENT_BINARY_DIR}/fuzz-work ${OV_TEST_BIN_DIR}/soapfuzzseeds ${_fuzz_bin})
  set_tests_properties(fuzz_soapreply PROPERTIES TIMEOUT 180
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1;LSAN_OPTIONS=suppressions=${OV_LSAN_SUPPRESSIONS}:print_suppressions=0")
endif()
