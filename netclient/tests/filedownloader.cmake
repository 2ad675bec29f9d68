ov_add_test(tst_filedownloader SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_filedownloader.cpp LIBS ov::netclient Qt5::Network)
target_compile_definitions(tst_filedownloader PRIVATE OV_FILE_STANDIN="${CMAKE_CURRENT_LIST_DIR}/file_standin.py")
