# The agent program against a server that faults its action-list poll: one log line per change
# between answered and faulted, and a fault text that stays inside its line.
ov_add_test(tst_agentcallfaults SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_agentcallfaults.cpp LIBS ov::downlink
            TIMEOUT 240)
target_compile_definitions(tst_agentcallfaults PRIVATE OV_DOWNLINK_PROGRAM="$<TARGET_FILE:ovDownlink>")
add_dependencies(tst_agentcallfaults ovDownlink)
