# The README's run command on a temporary box root: it starts the box and stops what it started.
ov_add_test(tst_runcommand SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_runcommand.cpp
            LIBS Qt5::DBus Qt5::Test
            ENVIRONMENT OV_RUN_SCRIPT=${CMAKE_SOURCE_DIR}/scripts/run OV_RUN_BUILD_DIR=${CMAKE_BINARY_DIR})
add_dependencies(tst_runcommand ovPlayer ovLauncher ovServer ovAccessKey)
# The web server it starts takes port 8080.
set_tests_properties(tst_runcommand PROPERTIES RESOURCE_LOCK port-8080)
