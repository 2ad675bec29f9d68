ov_add_test(tst_actionlistworker SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_actionlistworker.cpp LIBS ov::downlink Qt5::DBus
            TIMEOUT 180)
target_include_directories(tst_actionlistworker PRIVATE ${CMAKE_SOURCE_DIR})
add_dependencies(tst_actionlistworker fake_player)
