ov_add_test_helper(download_child SOURCES ${CMAKE_CURRENT_LIST_DIR}/download_child.cpp LIBS ov::netclient)
ov_add_test(tst_filedownloader SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_filedownloader.cpp LIBS ov::netclient Qt5::Network)
target_compile_definitions(tst_filedownloader PRIVATE OV_FILE_STANDIN="${CMAKE_SOURCE_DIR}/testsupport/contentserver/file_standin.py")
add_dependencies(tst_filedownloader download_child fake_overseer)
