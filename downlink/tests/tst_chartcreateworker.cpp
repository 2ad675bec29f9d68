// Signal-strength charts of the machine's running interfaces, sampled from a
// fixture wireless status file into a real charts.db.
#include "testsupport/testmain.h"

#include "downlink/chartcreateworker.h"
#include "downlink/chartwriter.h"
#include "downlink/downlinkconfig.h"
#include "net/networkdevicemanager.h"
#include "settings/settingkeys.h"

#include <QNetworkInterface>
#include <QTemporaryDir>

// The one case here builds its fixture at run time, because the interface name must be one that
// the machine really has. It writes a status file for that interface, runs the worker and reads
// the samples back through ChartWriter, so worker and store are checked together.
class TestChartCreateWorker : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    void chartPerRunningInterfaceSampled()
    {
        QNetworkInterface running;
        // Takes the first interface that is running and not the loopback. If there is none,
        // running stays default-constructed and invalid, and the case is skipped.
        for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces()) {
            const auto flags = interface.flags();
            if (flags.testFlag(QNetworkInterface::IsRunning) && !flags.testFlag(QNetworkInterface::IsLoopBack)) {
                running = interface;
                break;
            }
        }
        if (!running.isValid())
            QSKIP("This machine has no running interface besides the loopback one");

        const QString wireless = m_dir.filePath(QStringLiteral("wireless"));
        QFile file(wireless);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Two header lines come before the interface's own line. Its link column, 54., is the
        // number expected as the sample 54.0 further down; the level of -56. must not turn up
        // instead.
        file.write("Inter-| sta-|   Quality        |   Discarded packets               | Missed | WE\n"
                   " face | tus | link level noise |  nwid  crypt   frag  retry   misc | beacon | 22\n");
        file.write(QStringLiteral("%1: 0000   54.  -56.  -256        0      0      0      0      0        0\n")
                           .arg(running.name())
                           .toUtf8());
        file.close();
        NetworkDeviceManager::setWirelessFileForTesting(wireless);
        DownlinkConfig::instance()->setLocalValue(I_CHART_WIFI, 1);

        ChartCreateWorker worker(nullptr, 600);
        worker.run();
        const QMap<QString, int> charts = worker.charts();
        QVERIFY(charts.contains(running.name()));
        QVERIFY(!charts.contains(QStringLiteral("lo")));
        const int id = charts.value(running.name());
        const ChartWriter *store = ChartWriter::instance();
        const ChartWriter::Chart chart = store->getAvailableCharts().value(id);
        QCOMPARE(chart.guid, QStringLiteral("D2559887-E8AE-4E72-BDFD-41A9BED95F62"));
        QCOMPARE(chart.instance, QStringLiteral("Unknown %1 [%2]").arg(running.humanReadableName(),
                                                                       running.hardwareAddress()));
        QCOMPARE(chart.description, QStringLiteral("Signal strength for interface ") + running.humanReadableName());

        // The first run samples at once, the timer from then on.
        QCOMPARE(store->getUnsentData(id).size(), 1);
        QCOMPARE(store->getUnsentData(id).first().value, 54.0);
        // The waiting macro keeps the event loop turning, which a timer needs in order to fire.
        // The second sample has to come within 5000 ms.
        QTRY_VERIFY_WITH_TIMEOUT(store->getUnsentData(id).size() >= 2, 5000);

        // A later run finds the same chart again.
        worker.run();
        QCOMPARE(worker.charts().value(running.name()), id);
        // The map from the first run has one entry per interface name, so an equal count in the
        // store shows that the second run added no further chart rows.
        QCOMPARE(store->getAvailableCharts().size(), charts.size());
    }
};

OV_TEST_MAIN(TestChartCreateWorker)
#include "tst_chartcreateworker.moc"
