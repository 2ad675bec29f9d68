/*
 * Reads the periods of a play times file and decides from them whether a screen should be on.
 * refresh() fills the entries and shouldBeOn() only looks at them, so a change of the file takes
 * effect after the next refresh(). With no entry dated today or later the answer is on.
 */
#include "screencontroller/playtimelist.h"

#include "screencontroller/screencontrollerlogging.h"

#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

namespace {

int msecsOrUnknown(const QTime &time)
{
    return time.isValid() ? time.msecsSinceStartOfDay() : -1;
}

} // namespace

void PlaytimeList::refresh(const QString &path)
{
    const QDateTime modified = QFileInfo(path).lastModified();
    // The validity test keeps a file without a modification time, such as a missing one, from
    // passing as unchanged.
    if (modified == m_stamp && modified.isValid())
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcScreenController, "Cannot access playtimes file '%s'.", qUtf8Printable(path));
        m_entries.clear();
        return;
    }
    qCInfo(lcScreenController, "Checking playtimes file '%s' ...", qUtf8Printable(path));
    m_entries.clear();
    // The time was taken before the file was opened, so a change made during the reading shows as
    // a different time at the next call.
    m_stamp = modified;

    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != QLatin1String("PlayTime"))
            continue;
        const QXmlStreamAttributes attributes = xml.attributes();
        const QString date = attributes.value(QLatin1String("PlayDate")).toString();
        const QString from = attributes.value(QLatin1String("PlayFrom")).toString();
        const QString to = attributes.value(QLatin1String("PlayTo")).toString();
        if (date.isEmpty() || from.isEmpty() || to.isEmpty())
            continue;
        // One format for all three texts: a "T" in any of them decides it.
        const QLatin1Char t('T');
        // With a "T" in the date and a blank in the start, the "T" format is used for both; the
        // start then cannot be read and becomes -1.
        const QString format = date.contains(t) || from.contains(t) || to.contains(t)
            ? QStringLiteral("yyyy-MM-ddThh:mm:ss")
            : QStringLiteral("yyyy-MM-dd hh:mm:ss");
        Entry entry;
        entry.date = QDateTime::fromString(date, format).date();
        // Only the time of day is kept. The date part has to be readable but is not compared with
        // PlayDate.
        const QTime fromTime = QDateTime::fromString(from, format).time();
        QTime toTime = QDateTime::fromString(to, format).time();
        // "Until 23:59" means to the end of the day.
        if (toTime == QTime(23, 59))
            toTime = QTime(23, 59, 59, 999);
        entry.fromMs = msecsOrUnknown(fromTime);
        entry.toMs = msecsOrUnknown(toTime);
        qCInfo(lcScreenController, "Playtime found: %s (%s - %s)",
               qUtf8Printable(entry.date.toString(QStringLiteral("yyyy-MM-dd"))),
               qUtf8Printable(fromTime.toString(QStringLiteral("hh:mm:ss"))),
               qUtf8Printable(toTime.toString(QStringLiteral("hh:mm:ss"))));
        m_entries.append(entry);
    }
    if (xml.hasError()) {
        qCCritical(lcScreenController, "Error occured while reading the playtimes file '%s'", qUtf8Printable(path));
        qCCritical(lcScreenController, "%s", qUtf8Printable(xml.errorString()));
    }
}

bool PlaytimeList::shouldBeOn(const QDateTime &now) const
{
    const QDate today = now.date();
    const int timeOfDay = now.time().msecsSinceStartOfDay();
    bool relevant = false;
    for (const Entry &entry : m_entries) {
        // An entry with an unreadable date counts for nothing; a file with only such entries
        // leaves the screen on.
        if (!entry.date.isValid())
            continue;
        if (entry.date == today) {
            // Set even outside the period, which is what turns the screen off for the rest of a
            // day that has play times.
            relevant = true;
            // The start belongs to the period, the end does not: 08:00 to 17:00 is 28800000 to
            // 61200000, so the screen is due off at exactly 17:00.
            if (entry.fromMs <= timeOfDay && timeOfDay < entry.toMs)
                return true;
        } else if (entry.date > today) {
            relevant = true;
        }
    }
    if (!relevant)
        qCInfo(lcScreenController, "No valid playtimes found => always on.");
    return !relevant;
}
