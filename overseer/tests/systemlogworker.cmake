# The fake system-log reader plug-in the tests install as the box's addon.
add_library(fake_systemlogreader MODULE ${CMAKE_CURRENT_LIST_DIR}/fake_systemlogreader.cpp
            ${CMAKE_SOURCE_DIR}/overseer/systemlogreader.h)
target_link_libraries(fake_systemlogreader PRIVATE Qt5::Core)
target_include_directories(fake_systemlogreader PRIVATE ${CMAKE_SOURCE_DIR})
set_target_properties(fake_systemlogreader PROPERTIES PREFIX "" AUTOMOC ON LIBRARY_OUTPUT_DIRECTORY ${OV_TEST_BIN_DIR})
ov_add_test(tst_systemlogworker SOURCES tst_systemlogworker.cpp messagelog.h messagelog.cpp watchdogrun.h
            watchdogrun.cpp LIBS ov::overseer)
add_dependencies(tst_systemlogworker fake_systemlogreader overseer_testrun)
