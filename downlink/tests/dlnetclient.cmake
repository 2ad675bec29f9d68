ov_add_test(tst_dlnetclient SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_dlnetclient.cpp LIBS ov::downlink Qt5::DBus)
target_include_directories(tst_dlnetclient PRIVATE ${CMAKE_SOURCE_DIR})
add_dependencies(tst_dlnetclient fake_screencontroller fake_player)
