#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

// The play times of one screen as the agent downloads them: periods of a
// day during which the screen should be on. The file is read again only when
// its modification time changed; the decision is made anew on every call.
class PlaytimeList
{
public:
    struct Entry
    {
        QDate date;
        // Milliseconds since midnight; -1 when the file's text could not be
        // read, so an unreadable start matches from midnight and an unreadable
        // end never matches.
        int fromMs = -1;
        int toMs = -1;
    };

    // Reads path when its modification time differs from the last read. An
    // unreadable (or missing) file empties the list and is tried again on the
    // next call; an XML error keeps the entries read before it.
    void refresh(const QString &path);

    // Whether the screen should be on at that moment: inside a period of
    // today, or always when no period is dated today or later.
    bool shouldBeOn(const QDateTime &now) const;

    const QList<Entry> &entries() const { return m_entries; }

private:
    void read(const QString &path);

    QDateTime m_stamp = QDateTime::fromString(QStringLiteral("1900-01-01"), QStringLiteral("yyyy-MM-dd"));
    QList<Entry> m_entries;
};
