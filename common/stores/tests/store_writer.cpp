// Writes into one of the shared stores from a process of its own, for the
// tests with several writers at once: store_writer anm|reports <count> <tag>.
// Notifications use module 2, event code 7 and the parameter "<tag>-<i>";
// reports the plug-in "<tag>" and box "box". Exits 0 when every write
// succeeded as far as it can tell.
#include "stores/anmwriter.h"
#include "stores/reportstorage.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QLoggingCategory>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("anmwriter.debug=false"));
    const QStringList arguments = app.arguments();
    if (arguments.size() != 4)
        return 2;
    const QString store = arguments.at(1);
    const int count = arguments.at(2).toInt();
    const QString tag = arguments.at(3);

    if (store == QLatin1String("anm")) {
        AnmWriter *writer = AnmWriter::instance();
        if (!writer->isWritable())
            return 1;
        for (int i = 0; i < count; ++i) {
            AnmMessage message(2, 7, 10);
            message.setEventParameter(tag + QLatin1Char('-') + QString::number(i % 10));
            writer->writeMessage(message);
        }
        return 0;
    }
    if (store == QLatin1String("reports")) {
        ReportStorage *reports = ReportStorage::instance();
        for (int i = 0; i < count; ++i) {
            if (!reports->addReport(tag, QString::number(i), QStringLiteral("box"), {{QStringLiteral("i"), i}},
                                    ReportStorage::WebSpotReportLevel))
                return 1;
        }
        return 0;
    }
    return 2;
}
