# Two players of one sync group, each in a network namespace of its own with
# its own X server and bus (as root; skipped elsewhere).
ov_add_test(tst_playersync SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_playersync.cpp
                                   ${CMAKE_CURRENT_LIST_DIR}/syncedboxes.h
                                   ${CMAKE_CURRENT_LIST_DIR}/playerprocess.h
                                   ${CMAKE_CURRENT_LIST_DIR}/playerprocess.cpp
            LIBS ov::playercore Qt5::DBus Qt5::Gui Qt5::Xml LABELS xvfb TIMEOUT 300
            ENVIRONMENT OV_PLAYER_PROGRAM=$<TARGET_FILE:ovPlayer>)
if(TARGET tst_playersync)
  add_dependencies(tst_playersync ovPlayer)
endif()
# The skew between the two players' switches, run by hand (scripts/bench-playersync).
ov_add_benchmark(bench_playersync SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_playersync.cpp
                                          ${CMAKE_CURRENT_LIST_DIR}/syncedboxes.h
                                          ${CMAKE_CURRENT_LIST_DIR}/playerprocess.h
                                          ${CMAKE_CURRENT_LIST_DIR}/playerprocess.cpp
                 LIBS ov::playercore Qt5::DBus Qt5::Gui Qt5::Xml)
if(TARGET bench_playersync)
  add_dependencies(bench_playersync ovPlayer)
endif()
