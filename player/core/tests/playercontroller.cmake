# The player controllers and their factory, driven by a fake content item in
# QML (QtQml only, no window) and writing to a real stats.db.
foreach(_ov_test playercontroller stillcontrollers playerfactory)
  if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/tst_${_ov_test}.cpp)
    ov_add_test(tst_${_ov_test} SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_${_ov_test}.cpp
                ${CMAKE_CURRENT_LIST_DIR}/corefixture.h ${CMAKE_CURRENT_LIST_DIR}/fakecontentitem.h
                LIBS ov::playercore Qt5::Xml Qt5::Qml Qt5::Concurrent)
  endif()
endforeach()
