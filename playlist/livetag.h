#pragma once

#include "playlist/playlistdata.h"

#include <QDomNode>
#include <QMap>
#include <QSet>
#include <QString>

namespace ov::psdata {

Q_DECLARE_LOGGING_CATEGORY(lcLiveTag) // "playback.data.livetag"

// A condition of a spot on a value set at run time: the spot plays only when
// the current values of the key share a value with the tag, or, when the key
// has no current values at all, when playsIfNoTagIsSet. Read from a
// "LiveTag" element whose child elements hold one value each.
class LiveTag : public PlaylistData
{
public:
    static LiveTag fromXml(const QDomNode &node);

    const QString &key() const { return m_key; }
    bool playsIfNoTagIsSet() const { return m_playsIfNoTagIsSet; }
    const QSet<QString> &values() const { return m_values; }

private:
    QString m_key;
    bool m_playsIfNoTagIsSet = false;
    QSet<QString> m_values;
};

// The current values of each live-tag key, set by the player's control
// interface. One per process, created empty on first use, never freed. No
// lock: every user must run on the same thread.
QMap<QString, QSet<QString>> &liveTagValues();

// The values of a tag element: one per child node, the text of the child
// taken as an element (a bare text or a comment gives the empty text).
QSet<QString> readTagValues(const QDomNode &node);

} // namespace ov::psdata
