ov_add_test_helper(addonhost_child SOURCES ${CMAKE_CURRENT_LIST_DIR}/addonhost_child.cpp LIBS ov::addons)
ov_add_test(tst_addonmanager SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_addonmanager.cpp LIBS ov::addons)
add_dependencies(tst_addonmanager addonhost_child)
