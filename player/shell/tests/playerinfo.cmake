ov_add_test(tst_playerinfo SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_playerinfo.cpp LIBS ov::playershell)
add_dependencies(tst_playerinfo fake_screencontroller)
