#pragma once

#include "playlist/playlistdata.h"
#include "playlist/programschema.h"
#include "playlist/screendefinition.h"

#include <QDateTime>
#include <QDomElement>
#include <QLoggingCategory>
#include <QMap>
#include <QMetaType>
#include <QString>

#include <functional>

namespace ov::psdata {

Q_DECLARE_LOGGING_CATEGORY(lcPlaylist)

// One playlist file: the screen definition with its splits and the program
// schemas they play. A value type: built once by a reader, then only copied.
// Reading touches no shared state but logging and the media folders, so any
// thread may read a playlist and hand a copy to another.
class Playlist : public PlaylistData
{
public:
    // Reads and parses the file at path, then runs the availability check
    // (which stats every spot's files). Blocks on the file system.
    static Playlist fromFile(const QString &path);
    // Reads the root element; each call starts a new playlist load for the
    // once-per-load warnings of the media check.
    static Playlist fromXml(const QDomElement &element);

    // True when at least one spot instance has all its content; checks every
    // spot (verbose, with content files) so that each missing item is logged.
    bool checkSpotAvailability() const;
    // A copy of the program schema with that id, or a null one.
    ProgramSchema getProgramSchema(qint32 number) const;

    qint32 screenGroupID() const { return m_screenGroupID; }
    QString screenGroupName() const { return m_screenGroupName; }
    QDateTime version() const { return m_version; }
    const ScreenDefinition &screenDefinition() const { return m_screenDefinition; }
    const QMap<qint32, ProgramSchema> &programSchemas() const { return m_programSchemas; }

    // Runs update on every spot instance the splits will take, in place:
    // program schemas by number, their block lists, block instance lists and
    // spot lists (the by-id maps keep their copies as read).
    void updateSpotInstances(const std::function<void(SpotInstance &)> &update);

private:
    qint32 m_screenGroupID = -1;
    QString m_screenGroupName;
    QDateTime m_version;
    ScreenDefinition m_screenDefinition;
    QMap<qint32, ProgramSchema> m_programSchemas;
};

} // namespace ov::psdata

Q_DECLARE_METATYPE(ov::psdata::Playlist)
