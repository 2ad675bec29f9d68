/*
 * Turns the file name of a trigger spot into a playlist path, tests that the file opens, and
 * passes the path on when the content starts. Loading leaves the path in m_playlistPath and the
 * start step emits it from there, so onLoading has to run first.
 */
#include "player/core/triggerplayercontroller.h"

#include "base/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

Q_LOGGING_CATEGORY(lcTriggerPlayer, "player.controller.trigger")

namespace {

// The playlist file a trigger spot names, or empty when the name would
// reach outside the playlist folder.
QString playlistFileOf(const QString &contentFileName)
{
    // Cuts at the first dot: "news.v2.xml" gives "news".
    const QString name = contentFileName.section(QLatin1Char('.'), 0, 0);
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return QString();
    const QString path = QString::fromStdString(paths::getPlaylistFile(name.toStdString()));
    const QString folder = QDir::cleanPath(QString::fromStdString(paths::getPlaylistDir()));
    // absolutePath drops the file name and leaves the containing folder, so a file in a subfolder
    // is refused too. The playlist folder must be absolute to match.
    if (QFileInfo(QDir::cleanPath(path)).absolutePath() != folder)
        return QString();
    return path;
}

} // namespace

TriggerPlayerController::TriggerPlayerController() : PlayerController(0, 0, 0, 0) {}

bool TriggerPlayerController::acceptsSpot(const ov::psdata::SpotInstance &spot)
{
    return spot.spotType() == ov::psdata::SpotInstance::Trigger;
}

void TriggerPlayerController::onLoading()
{
    const QString contentFile = getCurrentSpot().contentFileName();
    qCDebug(lcTriggerPlayer, "Loading trigger-spotInstance '%s' (%i) ...", qUtf8Printable(contentFile),
            getPlayerId());
    setDuration(1000);
    m_playlistPath = playlistFileOf(contentFile);
    QFile file(m_playlistPath);
    // Opened only to prove that it can be read.
    if (!m_playlistPath.isEmpty() && file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        file.close();
        emit loadDoneSignal();
    } else {
        setError(QStringLiteral("Loading trigger-spotInstance failed: ") + contentFile);
    }
}

void TriggerPlayerController::onContentStarted()
{
    emit triggerPlaylist(m_playlistPath);
}
