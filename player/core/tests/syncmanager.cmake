# The sync datagram and manager: datagrams fed to the manager directly, and
# its own datagrams received on 127.0.0.1 (never sent off the machine).
ov_add_test(tst_syncmanager SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_syncmanager.cpp ${CMAKE_CURRENT_LIST_DIR}/threadlog.h
            LIBS ov::playercore Qt5::Network)
if(TARGET tst_syncmanager)
  target_compile_definitions(tst_syncmanager PRIVATE SYNC_DATA_DIR="${CMAKE_CURRENT_LIST_DIR}/data")
endif()
ov_add_test(tst_syncdatafuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_syncdatafuzz.cpp LIBS ov::playercore Qt5::Network)
