# Black frames between spots of each kind and at playlist activation, run by
# hand (scripts/bench-player).
ov_add_benchmark(bench_spotgaps SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_spotgaps.cpp
                                        ${CMAKE_CURRENT_LIST_DIR}/playerprocess.h
                                        ${CMAKE_CURRENT_LIST_DIR}/playerprocess.cpp
                 LIBS ov::playercore ov::testsupport_screengrab Qt5::DBus Qt5::Gui Qt5::Xml)
if(TARGET bench_spotgaps)
  add_dependencies(bench_spotgaps ovPlayer)
endif()
