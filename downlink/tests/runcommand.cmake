# The README's run command with a server address on a temporary box root: it starts the agent too, against
# the demo stand-in (scripts/cms-standin), and stops what it started.
ov_add_test(tst_runcommandagent SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_runcommandagent.cpp
            LIBS Qt5::DBus Qt5::Test
            ENVIRONMENT OV_RUN_SCRIPT=${CMAKE_SOURCE_DIR}/scripts/run OV_RUN_BUILD_DIR=${CMAKE_BINARY_DIR}
                        OV_CMS_STANDIN_SCRIPT=${CMAKE_SOURCE_DIR}/scripts/cms-standin)
add_dependencies(tst_runcommandagent ovPlayer ovLauncher ovDownlink)
# The web server it starts takes port 8080.
set_tests_properties(tst_runcommandagent PROPERTIES RESOURCE_LOCK port-8080)
