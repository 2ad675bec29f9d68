ov_add_test(tst_communicationutil SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_communicationutil.cpp LIBS ov::downlink Qt5::DBus)
add_dependencies(tst_communicationutil fake_overseer fake_screencontroller fake_player fake_busname)
