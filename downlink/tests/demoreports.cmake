# The agent program against the demo server (scripts/cms-standin): its heartbeat and play-time reports
# are taken and their rows confirmed, without an error in its log.
ov_add_test(tst_demoreports SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_demoreports.cpp LIBS ov::downlink TIMEOUT 240)
target_compile_definitions(tst_demoreports PRIVATE OV_DOWNLINK_PROGRAM="$<TARGET_FILE:ovDownlink>")
add_dependencies(tst_demoreports ovDownlink fake_player)
