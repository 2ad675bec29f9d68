#include "vigil/vigillogparser.h"

#include "vigil/vigilclock.h"

#include "base/paths.h"
#include "system/processes.h"

#include <QDir>
#include <QFile>

namespace {

// The logger's line prefix "dd.MM.yyyy hh:mm:ss:zzz - " and the width of the
// level label after it.
constexpr int labelStart = 26;
constexpr int labelWidth = 8;

} // namespace

VigilLogParser::VigilLogParser(QObject *parent)
    : QObject(parent)
{
}

bool VigilLogParser::countServiceLog(const QString &service, const QDate &day, int *warnings, int *errors)
{
    const QString folder = QString::fromStdString(paths::getLogDir(service.toStdString()));
    if (!QDir(folder).exists())
        return false;
    QFile file(QDir(folder).filePath(day.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".log")));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    int warningCount = 0;
    int errorCount = 0;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        if (line.size() <= labelStart)
            continue;
        const QByteArray label = line.mid(labelStart, labelWidth);
        if (label.contains("WARNING:"))
            ++warningCount;
        else if (label.contains("ERROR:"))
            ++errorCount;
    }
    *warnings = warningCount;
    *errors = errorCount;
    return true;
}

void VigilLogParser::refresh()
{
    const QDate today = vigilclock::nowLocal().date();
    QMap<QString, int> warnings;
    QMap<QString, int> errors;
    for (const QString &service : SystemSpecific::getOwnServices()) {
        int warningCount = 0;
        int errorCount = 0;
        if (!countServiceLog(service, today, &warningCount, &errorCount))
            continue;
        warnings.insert(service, warningCount);
        errors.insert(service, errorCount);
    }
    emit serviceLogWarningsChanged(warnings);
    emit serviceLogErrorsChanged(errors);
    emit finished();
}
