/*
 * Builds a Playlist value from a playlist file and works on the spots inside it. PlaylistDocument
 * parses the file and hands the root element to fromXml, which reads the root's attributes, then
 * the screen definition and the program schemas, and last checks that the two fit together. Errors
 * found once the root is accepted gather in one flag, so the caller gets a non-null but invalid
 * playlist holding what could be read. The media check follows and does not change validity.
 */
#include "playlist/playlist.h"

#include "playlist/localtime.h"
#include "playlist/mediaavailabilitycheck.h"
#include "playlist/playlistdocument.h"
#include "playlist/playlistreadscope.h"
#include "runtime/logger.h"

#include <QDomDocument>
#include <QDomNodeList>
#include <QFile>

namespace ov::psdata {

Q_LOGGING_CATEGORY(lcPlaylist, "playback.data.playlist")

namespace {
const char *const kLabel = "Playlist";
} // namespace

Playlist Playlist::fromFile(const QString &path)
{
    // Declared first and so destroyed last: the scope still stands while the availability check
    // runs.
    const PlaylistReadScope scope;
    const QByteArray pathText = path.toUtf8();
    QFile file(path);
    if (!file.exists()) {
        qCCritical(lcPlaylist, "Playlist file '%s' does not exist.", pathText.constData());
        return Playlist();
    }
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qCCritical(lcPlaylist, "Playlist file '%s' cannot be opened.", pathText.constData());
        return Playlist();
    }

    Playlist playlist;
    // The callback can run twice, when a spot's text set aside by the first parse fails on its
    // own, so it assigns the whole playlist instead of adding to it. A true result speaks only for
    // the XML: the playlist may still be null or invalid.
    if (!PlaylistDocument::readFile(file, path, lcPlaylist(),
                                    [&playlist](const QDomElement &root) { playlist = fromXml(root); }))
        return Playlist();
    if (!playlist.checkSpotAvailability())
        qCWarning(lcPlaylist, "Playlist file '%s' has no spot whose data is present.", pathText.constData());
    return playlist;
}

Playlist Playlist::fromXml(const QDomElement &element)
{
    const PlaylistReadScope scope;
    Playlist playlist;
    if (element.isNull()) {
        qCCritical(lcPlaylist, "Playlist: XML element is null");
        return playlist;
    }
    if (element.tagName() != QLatin1String("Playlist")) {
        qCCritical(lcPlaylist, "Unexpected name of root node - should be '%s'", kLabel);
        return playlist;
    }
    // Placed after both root checks, so a refused element starts no new load.
    startMediaCheckLoad();

    bool error = false;
    playlist.m_screenGroupID = readIntAttribute(element, QStringLiteral("screenGroupID"), false, QLatin1String(kLabel), error);
    playlist.m_screenGroupName =
        readStringAttribute(element, QStringLiteral("screenGroupName"), true, QLatin1String(kLabel), error);

    if (element.hasAttribute(QStringLiteral("version"))) {
        playlist.m_version = parseLocalDateTime(element.attribute(QStringLiteral("version")));
        // An unreadable version only warns; the playlist can still be valid with an invalid date
        // in it.
        if (!playlist.m_version.isValid())
            qCWarning(lcPlaylist, "Playlist: Unexpected format for %s attribute", "version");
    } else if (Logger::level() > 2) {
        qCInfo(lcPlaylist, "Playlist: Missing attribute: %s", "version");
    }

    // The search covers all descendants, not just direct children, so a nested second definition
    // counts too; 0 and 2 matches are both errors.
    const QDomNodeList definitions = element.elementsByTagName(QStringLiteral("ScreenDefinition"));
    if (definitions.size() == 1) {
        playlist.m_screenDefinition = ScreenDefinition::fromXml(definitions.at(0).toElement());
        if (!playlist.m_screenDefinition.isValid())
            error = true;
    } else {
        qCCritical(lcPlaylist, "Playlist: Unexpected amount of %s entries", "ScreenDefinition");
        error = true;
    }

    const QDomNodeList schemas = element.elementsByTagName(QStringLiteral("PS"));
    if (schemas.isEmpty())
        qCWarning(lcPlaylist, "Playlist: Missing %s elements. Player won't be able to play any content.", "PS");
    for (int i = 0; i < schemas.size(); ++i) {
        const ProgramSchema schema = ProgramSchema::fromXml(schemas.at(i).toElement());
        if (!schema.isValid()) {
            error = true;
            continue;
        }
        // A repeated id replaces the schema read earlier, without a message.
        playlist.m_programSchemas.insert(schema.id(), schema);
    }

    const QList<SplitRect> rects =
        playlist.m_screenDefinition.splitRects() + playlist.m_screenDefinition.hiddenSplitRects();
    for (const SplitRect &rect : rects) {
        // A negative psID counts as no reference. A schema skipped above is missing here too: with
        // 1 and 2 kept and 3 invalid, a split with psID 3 gives this error.
        if (rect.psID >= 0 && !playlist.m_programSchemas.contains(rect.psID)) {
            qCCritical(lcPlaylist, "Playlist: SplitScreen refers to not existing programschema");
            error = true;
            break;
        }
    }

    playlist.setRead(error);
    return playlist;
}

bool Playlist::checkSpotAvailability() const
{
    if (Logger::level() > 2)
        qCInfo(lcPlaylist, "Checking spot availability for playlist '%s'", qUtf8Printable(m_screenGroupName));

    bool anyComplete = false;
    for (const ProgramSchema &schema : m_programSchemas) {
        for (const Block &block : schema.getBlocks()) {
            for (const BlockInstance &instance : block.blockInstances()) {
                for (const SpotInstance &spot : instance.spotInstances()) {
                    if (spot.checkMediaAvailability(true, true) == 0)
                        anyComplete = true;
                }
            }
        }
    }
    // Also false for a playlist without spots, so fromFile warns about that as well.
    return anyComplete;
}

ProgramSchema Playlist::getProgramSchema(qint32 number) const
{
    return m_programSchemas.value(number);
}

void Playlist::updateSpotInstances(const std::function<void(SpotInstance &)> &update)
{
    // Iterating by non-const reference detaches the map first, so copies of this playlist made
    // earlier keep their own.
    for (ProgramSchema &schema : m_programSchemas)
        schema.updateSpotInstances(update);
}

} // namespace ov::psdata
