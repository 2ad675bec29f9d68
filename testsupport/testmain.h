#pragma once

#include "testsupport/boxroot.h"

#include <QCoreApplication>
#include <QtTest>

// Like QTEST_GUILESS_MAIN / QTEST_MAIN, but the process first gets a fresh box
// root, so that the cached paths point into a temporary folder.
#define OV_TEST_MAIN(TestObject)                                                                   \
    int main(int argc, char **argv)                                                                \
    {                                                                                              \
        ov::test::boxRoot();                                                                       \
        QCoreApplication app(argc, argv);                                                          \
        TestObject tc;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }
