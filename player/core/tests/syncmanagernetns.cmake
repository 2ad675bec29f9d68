# Sync managers of separate boxes, each in a network namespace of its own on
# one bridge (as root; skipped elsewhere): the sync_peer helper is one box.
ov_add_test_helper(sync_peer SOURCES ${CMAKE_CURRENT_LIST_DIR}/sync_peer.cpp LIBS ov::playercore Qt5::Network)
ov_add_test(tst_syncmanagernetns SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_syncmanagernetns.cpp
            ${CMAKE_CURRENT_LIST_DIR}/netnsbridge.h LIBS Qt5::Core)
if(TARGET tst_syncmanagernetns)
  add_dependencies(tst_syncmanagernetns sync_peer)
endif()
