# The program's processor share with a still picture and with a video, run
# by hand (scripts/bench-player).
ov_add_benchmark(bench_playercpu SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_playercpu.cpp
                                         ${CMAKE_CURRENT_LIST_DIR}/playerprocess.h
                                         ${CMAKE_CURRENT_LIST_DIR}/playerprocess.cpp
                 LIBS ov::playercore ov::testsupport_screengrab Qt5::DBus Qt5::Gui)
if(TARGET bench_playercpu)
  add_dependencies(bench_playercpu ovPlayer)
endif()
