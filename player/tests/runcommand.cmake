# The README's run command on a temporary box root: it starts the box through the service supervisor
# and stops what it started.
ov_add_test(tst_runcommand SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_runcommand.cpp LIBS ov::testsupport_screengrab Qt5::DBus Qt5::Test TIMEOUT 600)
ov_use_run_command(tst_runcommand)
