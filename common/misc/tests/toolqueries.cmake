ov_add_test_helper(fake_peer SOURCES ${CMAKE_CURRENT_LIST_DIR}/fake_peer.cpp LIBS Qt5::DBus)
set_target_properties(fake_peer PROPERTIES AUTOMOC ON)
ov_add_test(tst_toolqueries SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_toolqueries.cpp LIBS ov::misc)
add_dependencies(tst_toolqueries fake_peer fake_overseer)
ov_add_test_helper(toolcommandline_child SOURCES ${CMAKE_CURRENT_LIST_DIR}/toolcommandline_child.cpp
                   LIBS ov::misc Qt5::Gui)
ov_add_test(tst_toolcommandline SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_toolcommandline.cpp LIBS ov::misc)
add_dependencies(tst_toolcommandline toolcommandline_child fake_peer)
