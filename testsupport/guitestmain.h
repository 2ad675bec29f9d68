#pragma once

#include "testsupport/boxroot.h"

#include <QGuiApplication>
#include <QtTest>

// OV_TEST_MAIN for tests that need a QGuiApplication (link Qt5::Gui).
#define OV_TEST_GUI_MAIN(TestObject)                                                               \
    int main(int argc, char **argv)                                                                \
    {                                                                                              \
        ov::test::boxRoot();                                                                       \
        QGuiApplication app(argc, argv);                                                           \
        TestObject tc;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }
