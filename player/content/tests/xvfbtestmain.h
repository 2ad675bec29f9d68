#pragma once

#include "testsupport/boxroot.h"
#include "testsupport/xvfbdisplay.h"

#include <QGuiApplication>
#include <QtTest>

#include <cstdio>
#include <dlfcn.h>

// A test main for windows, QML scenes and web pages: a fresh box root and a
// private X server (rendered by Mesa), started before the application object
// so that the xcb platform and OpenGL use it. With prepareBeforeApplication
// the test can set up what must precede the application object (QtWebEngine);
// a test that links Qt Widgets (whose test helpers expect one) names
// QApplication as the application class.
namespace ov::test {

// Mesa's software driver is unloaded at exit while memory it still points to
// is live; kept loaded, that memory stays reachable and leak checking stays
// meaningful for the rest.
inline void keepMesaDriverLoaded()
{
    for (const char *path : {"/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", "/usr/lib/dri/swrast_dri.so"}) {
        if (::dlopen(path, RTLD_LAZY | RTLD_NODELETE))
            return;
    }
}

} // namespace ov::test

#define OV_TEST_XVFB_MAIN_WITH_APP(TestObject, prepareBeforeApplication, ApplicationClass)     \
    int main(int argc, char **argv)                                                            \
    {                                                                                          \
        ov::test::boxRoot();                                                                   \
        ov::test::keepMesaDriverLoaded();                                                      \
        ov::test::XvfbDisplay display(                                                         \
            {QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1920x1080x24")}); \
        if (!display.isRunning()) {                                                            \
            std::fprintf(stderr, "No X server: %s\n", qPrintable(display.errorString()));      \
            return 1;                                                                          \
        }                                                                                      \
        qputenv("DISPLAY", display.display().toLocal8Bit());                                   \
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("xcb"));                                  \
        prepareBeforeApplication();                                                            \
        ApplicationClass app(argc, argv);                                                      \
        TestObject tc;                                                                         \
        QTEST_SET_MAIN_SOURCE_PATH                                                             \
        return QTest::qExec(&tc, argc, argv);                                                  \
    }

#define OV_TEST_XVFB_MAIN_WITH(TestObject, prepareBeforeApplication) \
    OV_TEST_XVFB_MAIN_WITH_APP(TestObject, prepareBeforeApplication, QGuiApplication)

#define OV_TEST_XVFB_MAIN(TestObject) OV_TEST_XVFB_MAIN_WITH(TestObject, [] {})
