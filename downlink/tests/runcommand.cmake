# The README's run command with a server address on two temporary box roots in turn: it starts the agent too,
# against one demo stand-in (scripts/cms-standin), and stops what it started. The screenshot utility grabs the display.
ov_add_test(tst_runcommandagent SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_runcommandagent.cpp
            LIBS Qt5::DBus Qt5::Gui Qt5::Test TIMEOUT 480
            ENVIRONMENT OV_SCREENUTILS=$<TARGET_FILE:ovScreenUtils>)
ov_use_run_command(tst_runcommandagent ovDownlink)
add_dependencies(tst_runcommandagent ovScreenUtils)
