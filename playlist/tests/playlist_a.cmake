# Tests of the playlist model's base, its tags, spot instances, triggers and
# transitions, and the holiday list. Local times in the tests are Vienna's,
# which also gives them a daylight-saving gap to test.
set(_ov_playlist_a_support ${CMAKE_CURRENT_LIST_DIR}/messagelog.cpp ${CMAKE_CURRENT_LIST_DIR}/messagelog.h)

foreach(_ov_test playlistdata contentpath tags holidayhelper spotinstance trigger transition readerfuzz thumbnailindex)
  ov_add_test(tst_${_ov_test} SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_${_ov_test}.cpp ${_ov_playlist_a_support}
              LIBS ov::playlist Qt5::Xml ENVIRONMENT TZ=Europe/Vienna)
  target_compile_definitions(tst_${_ov_test} PRIVATE PLAYLIST_A_DATA="${CMAKE_CURRENT_LIST_DIR}/data/playlist-a")
endforeach()
target_sources(tst_readerfuzz PRIVATE ${CMAKE_CURRENT_LIST_DIR}/readerfeed.cpp ${CMAKE_CURRENT_LIST_DIR}/readerfeed.h)

# A coverage-guided fuzzer over the same readers, built only by clang and run
# by hand (not by CTest), for example:
#   fuzz_playlistreaders -max_total_time=300 playlist/tests/data/playlist-a/fuzz
if(BUILD_TESTING AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_executable(fuzz_playlistreaders ${CMAKE_CURRENT_LIST_DIR}/fuzz_playlistreaders.cpp
                 ${CMAKE_CURRENT_LIST_DIR}/readerfeed.cpp ${CMAKE_CURRENT_LIST_DIR}/readerfeed.h)
  set_target_properties(fuzz_playlistreaders PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${OV_TEST_BIN_DIR})
  target_compile_options(fuzz_playlistreaders PRIVATE -fsanitize=fuzzer)
  target_link_options(fuzz_playlistreaders PRIVATE -fsanitize=fuzzer)
  target_link_libraries(fuzz_playlistreaders PRIVATE ov::playlist ov::testsupport Qt5::Xml)
endif()

ov_add_benchmark(bench_spotinstance SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_spotinstance.cpp
                 LIBS ov::playlist Qt5::Xml)
