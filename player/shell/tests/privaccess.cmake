ov_add_test(tst_privaccess SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_privaccess.cpp LIBS ov::playershell)
add_dependencies(tst_privaccess fake_overseer)
