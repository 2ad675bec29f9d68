ov_add_test(tst_execaddon SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_execaddon.cpp LIBS ov::addons)
add_dependencies(tst_execaddon addon_program fake_overseer)
