find_package(Qt5 5.15 REQUIRED COMPONENTS Xml)
ov_add_test(tst_dbushandler SOURCES tst_dbushandler.cpp watchdogrun.h watchdogrun.cpp LIBS ov::overseer Qt5::Xml
            TIMEOUT 240)
add_dependencies(tst_dbushandler watched_tool fake_overseer overseer_testrun bus_client)
