// Writes a seed corpus for the reply fuzzer: each fuzzed reply class, filled at random, as a SOAP 1.2
// envelope behind the byte that selects its reader.
#include "headendfill.h"
#include "soap/tests/soapxml.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    dir.mkpath(QStringLiteral("."));
    // The same order as the fuzzer's table of readers.
    const char *const names[] = {
        "GetContentfilesResponse", "GetUdcChangedDataResponse", "GetPlayerDetailsResponse", "CommitFilesResponse",
        "SendSpotPlayTimesResponse", "GetHolidaylistResponse", "GetActionListV2Response",
        "GetConfigurationSettingListResponse", "GetUpdatesResponse", "InitBoxWithResultResponse",
        "GetScreenConfigsResponse", "GetPlayTimesResponse", "GetLastKnownLogsResponse", "GetUdcElementsResponse",
        "GetUdcCategoriesResponse", "GetUdcChangedDataMultipleResponse"};
    QRandomGenerator rng(7);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    for (int i = 0; i < int(sizeof(names) / sizeof(names[0])); ++i) {
        for (const SoapFill::Entry &entry : SoapFill::entries()) {
            if (qstrcmp(entry.name, names[i]) != 0)
                continue;
            QByteArray body = soapXml(entry.run(entry.name, rng, nullptr));
            body = body.mid(body.indexOf("?>") + 2);
            QFile f(dir.filePath(QStringLiteral("seed-%1").arg(i)));
            if (!f.open(QIODevice::WriteOnly))
                return 1;
            f.write(QByteArray(1, char(i)) +
                    "<?xml version=\"1.0\"?><soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\">"
                    "<soap:Body>" + body + "</soap:Body></soap:Envelope>");
        }
    }
    return 0;
}
