#pragma once

#include "testsupport/boxroot.h"
#include "testsupport/monitorlayout.h"
#include "testsupport/xvfbdisplay.h"

#include <QGuiApplication>
#include <QtTest>

#include <cstdio>
#include <memory>

// Runs a test object in a fresh box root under a private Xvfb of 1920x1080,
// split into the given RandR monitors (none: the server's own monitor,
// named "screen" like its output and its QScreen), with the application
// object on it.
template<class TestObject>
int runUnderXvfb(int argc, char **argv, const QList<ov::test::MonitorLayout::Monitor> &monitors)
{
    ov::test::boxRoot();
    ov::test::XvfbDisplay display({QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1920x1080x24")});
    if (!display.isRunning()) {
        std::fprintf(stderr, "No X server: %s\n", qPrintable(display.errorString()));
        return 1;
    }
    std::unique_ptr<ov::test::MonitorLayout> layout;
    if (!monitors.isEmpty()) {
        layout = std::make_unique<ov::test::MonitorLayout>(display.display(), monitors);
        if (!layout->isOk()) {
            std::fprintf(stderr, "Could not declare the monitors\n");
            return 1;
        }
    }
    qputenv("DISPLAY", display.display().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("xcb"));
    QGuiApplication app(argc, argv);
    TestObject test;
    return QTest::qExec(&test, argc, argv);
}
