#include "testsupport/browsertest.h"

#include <QProcess>

namespace ov::test {

bool runBrowserTest(const QString &testFile, const QString &nodeModules, QProcessEnvironment environment,
                    QByteArray *report)
{
    environment.insert(QStringLiteral("OV_NODE_MODULES"), nodeModules);
    environment.insert(QStringLiteral("OV_CHROMIUM"), QStringLiteral("/usr/lib/chromium/chromium"));
    QProcess node;
    node.setProcessEnvironment(environment);
    node.setProcessChannelMode(QProcess::MergedChannels);
    // Without a terminal the runner reports in TAP: one line a test, the
    // failures with their messages.
    node.start(QStringLiteral("node"), {QStringLiteral("--test"), testFile});
    if (!node.waitForFinished(90000))
        node.kill();
    node.waitForFinished(5000);
    *report = node.readAll();
    return node.exitStatus() == QProcess::NormalExit && node.exitCode() == 0;
}

} // namespace ov::test
