#pragma once

#include "playlist/playlistdata.h"

#include <QDomNode>
#include <QSet>
#include <QString>

namespace ov::psdata {

Q_DECLARE_LOGGING_CATEGORY(lcSpotTag) // "playback.data.spottag"

// A free key with a value set attached to a spot; the model only carries it.
// Read from a "SpotTag" element whose child elements hold one value each.
class SpotTag : public PlaylistData
{
public:
    static SpotTag fromXml(const QDomNode &node);

    const QString &key() const { return m_key; }
    const QSet<QString> &values() const { return m_values; }

private:
    QString m_key;
    QSet<QString> m_values;
};

} // namespace ov::psdata
