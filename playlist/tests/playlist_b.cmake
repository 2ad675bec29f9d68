# Tests of the screen layout, blocks, playlist files, the media check and the
# activation of staged playlists. Fixtures live in data/playlist-b.
set(_ov_playlist_b_data "${CMAKE_CURRENT_LIST_DIR}/data/playlist-b")
set(_ov_playlist_b_support ${CMAKE_CURRENT_LIST_DIR}/boxfiles.h ${CMAKE_CURRENT_LIST_DIR}/messagelog.cpp
                           ${CMAKE_CURRENT_LIST_DIR}/messagelog.h ${CMAKE_CURRENT_LIST_DIR}/spotdescription.cpp
                           ${CMAKE_CURRENT_LIST_DIR}/spotdescription.h)

foreach(_ov_test tst_screendefinition tst_block tst_playlist tst_mediaavailability tst_playlistutil
                 tst_playlistfuzz)
  # Vienna: the block tests need a zone with a daylight-saving gap.
  ov_add_test(${_ov_test} SOURCES ${CMAKE_CURRENT_LIST_DIR}/${_ov_test}.cpp ${_ov_playlist_b_support}
              LIBS ov::playlist ENVIRONMENT TZ=Europe/Vienna)
  target_compile_definitions(${_ov_test} PRIVATE PLAYLIST_B_DATA="${_ov_playlist_b_data}")
endforeach()

# Activates staged playlists in a loop until the test kills it.
ov_add_test_helper(activation_child SOURCES ${CMAKE_CURRENT_LIST_DIR}/activation_child.cpp LIBS ov::playlist)
add_dependencies(tst_playlistutil activation_child)

# Reading playlists of growing size.
ov_add_benchmark(bench_playlistload SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_playlistload.cpp
                 ${CMAKE_CURRENT_LIST_DIR}/boxfiles.h LIBS ov::playlist)
if(TARGET bench_playlistload)
  target_compile_definitions(bench_playlistload PRIVATE PLAYLIST_B_DATA="${_ov_playlist_b_data}")
endif()
