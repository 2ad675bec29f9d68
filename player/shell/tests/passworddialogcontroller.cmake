ov_add_test_helper(password_action_child SOURCES ${CMAKE_CURRENT_LIST_DIR}/password_action_child.cpp
                   LIBS ov::playershell)
ov_add_test(tst_passworddialogcontroller SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_passworddialogcontroller.cpp
            LIBS ov::playershell)
add_dependencies(tst_passworddialogcontroller password_action_child fake_overseer)
