ov_add_test_helper(bus_client SOURCES bus_client.cpp LIBS ov::bus)
ov_add_test_helper(attach_probe SOURCES attach_probe.cpp)
ov_add_test_helper(fake_usercontext SOURCES fake_usercontext.cpp LIBS Qt5::DBus)
ov_add_test(tst_dbusfileproxy SOURCES tst_dbusfileproxy.cpp watchdogrun.h watchdogrun.cpp LIBS ov::overseer
            ENVIRONMENT OV_LAUNCHER_PROGRAM=$<TARGET_FILE:ovLauncher> TIMEOUT 240)
add_dependencies(tst_dbusfileproxy bus_client attach_probe fake_usercontext watched_tool overseer_testrun ovLauncher)
add_library(injected_library MODULE injected_library.cpp)
set_target_properties(injected_library PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${OV_TEST_BIN_DIR})
add_dependencies(tst_dbusfileproxy injected_library)
