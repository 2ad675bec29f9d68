ov_add_test(tst_headendsoap12 SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_headendsoap12.cpp LIBS ov_soap_fill Qt5::Network)
target_compile_definitions(tst_headendsoap12 PRIVATE
  OV_PEER_WSDL="${CMAKE_SOURCE_DIR}/soap/headend.wsdl"
  OV_ZEEP_REFERENCE="${CMAKE_CURRENT_LIST_DIR}/zeep_reference.py")
