# The website-cookie step with shell-script helper addons installed in the
# test's box root, notifications in its anm.db.
ov_add_test(tst_spotauthcookiepostprocessor SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_spotauthcookiepostprocessor.cpp
            ${CMAKE_CURRENT_LIST_DIR}/corefixture.h ${CMAKE_CURRENT_LIST_DIR}/threadlog.h
            LIBS ov::playercore Qt5::Xml Qt5::Sql Qt5::Network)
