ov_add_test(tst_reportsendworker SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_reportsendworker.cpp LIBS ov::downlink)
target_include_directories(tst_reportsendworker PRIVATE ${CMAKE_SOURCE_DIR})
# Prism checks the requests against the project's REST description.
target_compile_definitions(tst_reportsendworker PRIVATE
  OV_REST_PEER="${CMAKE_SOURCE_DIR}/rest/tests/data/restpeer.py"
  OV_REST_API="${CMAKE_SOURCE_DIR}/rest/api.json"
  OV_PRISM="${CMAKE_SOURCE_DIR}/rest/tests/peer/node_modules/.bin/prism")
