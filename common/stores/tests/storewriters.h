#pragma once

#include "testsupport/subprocess.h"

#include <QProcess>
#include <QtTest>

#include <memory>
#include <vector>

// Starts store_writer processes at once, each writing count rows into the
// store ("anm" or "reports") under the tag "w<number>", and waits until all
// of them have ended well. Use with QVERIFY.
inline bool runStoreWriters(const QString &store, int writers, int count)
{
    std::vector<std::unique_ptr<QProcess>> processes;
    for (int p = 0; p < writers; ++p) {
        processes.emplace_back(new QProcess);
        processes.back()->setProcessChannelMode(QProcess::ForwardedChannels);
        processes.back()->start(ov::test::helperPath(QStringLiteral("store_writer")),
                                {store, QString::number(count), QStringLiteral("w%1").arg(p)});
    }
    bool ok = true;
    for (const auto &process : processes) {
        ok = process->waitForFinished(60000) && process->exitStatus() == QProcess::NormalExit
                && process->exitCode() == 0 && ok;
    }
    return ok;
}
