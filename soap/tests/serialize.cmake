ov_add_test(tst_soapserialize SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_soapserialize.cpp ${CMAKE_CURRENT_LIST_DIR}/soapxml.h
            LIBS ov_soap_fill Qt5::Network)
target_compile_definitions(tst_soapserialize PRIVATE OV_SOAP_SCHEMA="${OV_SOAP_SCHEMA}")
