# The tests' random filler of every generated class, built once for all tests that use it.
add_library(ov_soap_fill STATIC ${OV_SOAP_FILL_SOURCES} ${CMAKE_CURRENT_LIST_DIR}/soapfillsupport.h)
target_link_libraries(ov_soap_fill PUBLIC ov::soap)

ov_add_test(tst_soapvalueclasses SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_soapvalueclasses.cpp LIBS ov::soap)

# A real SOAP stack (Debian's python3-zeep) must accept the service description.
find_program(OV_SYSTEM_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(OV_SYSTEM_PYTHON)
  add_test(NAME tst_soapwsdl_zeep
           COMMAND ${OV_SYSTEM_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/check_wsdl_zeep.py
                   ${CMAKE_SOURCE_DIR}/soap/headend.wsdl 90)
endif()
