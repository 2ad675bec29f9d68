set(_rest_test_defs
  OV_REST_PEER="${CMAKE_CURRENT_LIST_DIR}/data/restpeer.py"
  OV_REST_API="${CMAKE_SOURCE_DIR}/rest/api.json"
  OV_PRISM="${CMAKE_CURRENT_LIST_DIR}/peer/node_modules/.bin/prism")
foreach(t swgmodels swghttprequestworker swgboxapi swggenericreportdataapi)
  ov_add_test(tst_${t} SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_${t}.cpp ${CMAKE_CURRENT_LIST_DIR}/restpeers.h
              LIBS ov::rest Qt5::Network)
  target_compile_definitions(tst_${t} PRIVATE ${_rest_test_defs})
endforeach()
