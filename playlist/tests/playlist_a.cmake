# Tests of the playlist model's base, its tags, spot instances, triggers and
# transitions, and the holiday list.
set(_ov_playlist_a_support ${CMAKE_CURRENT_LIST_DIR}/messagelog.cpp ${CMAKE_CURRENT_LIST_DIR}/messagelog.h)

foreach(_ov_test playlistdata contentpath spotfileid)
  ov_add_test(tst_${_ov_test} SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_${_ov_test}.cpp ${_ov_playlist_a_support}
              LIBS ov::playlist Qt5::Xml)
endforeach()
