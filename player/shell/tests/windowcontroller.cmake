# An input-device plug-in built for the test, found as an addon.
add_library(ov_test_inputdevice MODULE ${CMAKE_CURRENT_LIST_DIR}/inputdeviceplugin.cpp)
set_target_properties(ov_test_inputdevice PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${OV_TEST_BIN_DIR}
                                                     AUTOMOC ON)
target_link_libraries(ov_test_inputdevice PRIVATE Qt5::Core Qt5::Gui)
target_include_directories(ov_test_inputdevice PRIVATE ${CMAKE_SOURCE_DIR}/player)
ov_add_test(tst_windowcontroller SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_windowcontroller.cpp
            ${CMAKE_SOURCE_DIR}/common/addons/tests/addonfixture.h LIBS ov::playershell Qt5::Gui)
add_dependencies(tst_windowcontroller ov_test_inputdevice)
