// The agent writing udc.db in transactions while the web server reads it
// from another process, and the agent killed in the middle of a transaction.
#include "localdb/udchandler.h"

#include "testsupport/subprocess.h"
#include "testsupport/testmain.h"

#include <QProcess>
#include <QSet>
#include <QSqlQuery>

class TestUdcConcurrency : public QObject
{
    Q_OBJECT

private slots:
    void readerNeverSeesHalfAChangeSet();
};

namespace {

// The label of the change set the reader sees, after checking that every
// element and media file belongs to it; an empty text before the first set.
QString visibleSet(UdcHandler *store, QString &problem)
{
    const QList<UdcElement> elements = store->getElementsForViewResult(1, {}, {}, QString(), 0);
    QSet<QString> labels;
    for (const UdcElement &element : elements) {
        labels.insert(element.name);
        if (element.mediaFiles.size() != 1)
            problem = QStringLiteral("element %1 has %2 media files").arg(element.guid).arg(element.mediaFiles.size());
        for (const UdcMediaFile &file : element.mediaFiles)
            labels.insert(file.name);
    }
    if (!elements.isEmpty() && elements.size() != 5)
        problem = QStringLiteral("%1 elements").arg(elements.size());
    if (labels.size() > 1)
        problem = QStringLiteral("mixed sets: %1").arg(QStringList(labels.values()).join(QLatin1Char(',')));
    return labels.isEmpty() ? QString() : *labels.begin();
}

} // namespace

void TestUdcConcurrency::readerNeverSeesHalfAChangeSet()
{
    UdcHandler *store = UdcHandler::instance();
    QVERIFY(store);

    QProcess writer;
    writer.setStandardErrorFile(QProcess::nullDevice());
    writer.start(ov::test::helperPath(QStringLiteral("udchandler_helper")),
                 {QStringLiteral("write"), QStringLiteral("150")});
    QVERIFY(writer.waitForStarted());

    QByteArray output;
    int reads = 0;
    QSet<QString> seen;
    while (!output.contains("half")) {
        QVERIFY2(writer.state() == QProcess::Running, "writer ended early");
        QString problem;
        seen.insert(visibleSet(store, problem));
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        ++reads;
        writer.waitForReadyRead(10);
        output += writer.readAllStandardOutput();
    }
    // The reads overlapped the writes: more than the empty store was seen.
    QVERIFY(seen.size() > 1);

    // The writer now sits inside the transaction of set 151.
    QString problem;
    QCOMPARE(visibleSet(store, problem), QStringLiteral("set 150"));
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    writer.kill();
    QVERIFY(writer.waitForFinished());

    QCOMPARE(visibleSet(store, problem), QStringLiteral("set 150"));
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QSqlQuery check(store->database());
    QVERIFY(check.exec(QStringLiteral("PRAGMA integrity_check")));
    QVERIFY(check.next());
    QCOMPARE(check.value(0).toString(), QStringLiteral("ok"));

    // The store is writable again once the killed writer's lock is gone.
    QVERIFY(store->addElement(QStringLiteral("{after}"), QStringLiteral("x"), QStringLiteral("n"),
                              QStringLiteral("2026-01-01T00:00:00")));
    qInfo("%d reads during the writes", reads);
}

OV_TEST_MAIN(TestUdcConcurrency)
#include "tst_udcconcurrency.moc"
