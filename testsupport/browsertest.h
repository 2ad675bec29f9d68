#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>

namespace ov::test {

// Runs a test file of node's test runner that drives
// Debian's chromium through playwright-core from nodeModules; the file
// finds both through OV_NODE_MODULES and OV_CHROMIUM, which are added to
// environment. True when the run ended normally with every test passed;
// report gets what it printed. Waits at most 90 s.
bool runBrowserTest(const QString &testFile, const QString &nodeModules, QProcessEnvironment environment,
                    QByteArray *report);

} // namespace ov::test
