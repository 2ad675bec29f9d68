#pragma once

#include "testsupport/boxroot.h"
#include "testsupport/xvfbdisplay.h"

#include <QGuiApplication>
#include <QtTest>

// A test main for tests that start windowed programs and grab the screen:
// a fresh box root and a private X server of one screen of the given
// geometry ("1920x1080x24"), on which the test's own QGuiApplication runs
// too, so that its grabs see what the program shows.
namespace ov::test {

// The test's X server (set by OV_TEST_SCREEN_MAIN before the test runs).
inline XvfbDisplay *&screenTestServer()
{
    static XvfbDisplay *server = nullptr;
    return server;
}

} // namespace ov::test

#define OV_TEST_SCREEN_MAIN(TestObject, geometry)                                                            \
    int main(int argc, char **argv)                                                                          \
    {                                                                                                        \
        ov::test::boxRoot();                                                                                 \
        ov::test::XvfbDisplay x({QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral(geometry)}); \
        if (!x.isRunning()) {                                                                                \
            qWarning("no Xvfb: %s", qPrintable(x.errorString()));                                            \
            return 1;                                                                                        \
        }                                                                                                    \
        ov::test::screenTestServer() = &x;                                                                   \
        qputenv("DISPLAY", x.display().toLocal8Bit());                                                       \
        qputenv("QT_QPA_PLATFORM", "xcb");                                                                   \
        QGuiApplication app(argc, argv);                                                                     \
        TestObject tc;                                                                                       \
        QTEST_SET_MAIN_SOURCE_PATH                                                                           \
        return QTest::qExec(&tc, argc, argv);                                                                \
    }
