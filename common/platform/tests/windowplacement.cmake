ov_add_test_helper(window_child SOURCES ${CMAKE_CURRENT_LIST_DIR}/window_child.cpp LIBS Qt5::Gui)
ov_add_test(tst_windowplacement SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_windowplacement.cpp LIBS ov::platform PkgConfig::OV_XCB
            TIMEOUT 120)
add_dependencies(tst_windowplacement window_child)
