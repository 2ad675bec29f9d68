ov_add_test(tst_soapdeserialize SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_soapdeserialize.cpp ${CMAKE_CURRENT_LIST_DIR}/soapxml.h
            LIBS ov_soap_fill)
