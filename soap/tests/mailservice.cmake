ov_add_test(tst_commonsoap12 SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_commonsoap12.cpp LIBS ov::soap Qt5::Network)

# A real SOAP stack (Debian's python3-zeep) must accept the mail service's description too.
find_program(OV_SYSTEM_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(OV_SYSTEM_PYTHON)
  add_test(NAME tst_mailwsdl_zeep
           COMMAND ${OV_SYSTEM_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/check_wsdl_zeep.py
                   ${CMAKE_SOURCE_DIR}/soap/mailservice.wsdl 2 Common CommonSoap12)
endif()
