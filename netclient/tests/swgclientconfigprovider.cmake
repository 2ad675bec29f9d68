ov_add_test(tst_swgclientconfigprovider SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_swgclientconfigprovider.cpp
            ${CMAKE_CURRENT_LIST_DIR}/opensslcli.h LIBS ov::netclient Qt5::Network)
# The REST tests' peers; this test runs the scripted one.
target_compile_definitions(tst_swgclientconfigprovider PRIVATE
  OV_REST_PEER="${CMAKE_SOURCE_DIR}/rest/tests/data/restpeer.py"
  OV_REST_API="${CMAKE_SOURCE_DIR}/rest/api.json"
  OV_PRISM="${CMAKE_SOURCE_DIR}/rest/tests/peer/node_modules/.bin/prism")
