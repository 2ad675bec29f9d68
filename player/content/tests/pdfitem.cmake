ov_add_test(tst_pdfitem SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_pdfitem.cpp LIBS ov::playercontent LABELS xvfb)
