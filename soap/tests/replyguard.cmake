ov_add_test(tst_soapreplyguard SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_soapreplyguard.cpp LIBS ov::soap Qt5::Network)
