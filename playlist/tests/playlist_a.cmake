# Tests of the playlist model's base, its tags, spot instances, triggers and
# transitions, and the holiday list. Local times in the tests are Vienna's,
# which also gives them a daylight-saving gap to test.
set(_ov_playlist_a_support ${CMAKE_CURRENT_LIST_DIR}/messagelog.cpp ${CMAKE_CURRENT_LIST_DIR}/messagelog.h)

foreach(_ov_test playlistdata contentpath spotfileid tags holidayhelper spotinstance trigger transition)
  ov_add_test(tst_${_ov_test} SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_${_ov_test}.cpp ${_ov_playlist_a_support}
              LIBS ov::playlist Qt5::Xml ENVIRONMENT TZ=Europe/Vienna)
  target_compile_definitions(tst_${_ov_test} PRIVATE PLAYLIST_A_DATA="${CMAKE_CURRENT_LIST_DIR}/data/playlist-a")
endforeach()
