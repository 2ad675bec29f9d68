#pragma once

#include "playlist/playlistdata.h"

#include <QDomNode>
#include <QMetaType>
#include <QString>

namespace ov::psdata {

Q_DECLARE_LOGGING_CATEGORY(lcSyncTag) // "playback.data.synctag"

// One key and one value by which players of a sync group switch in step to
// the same spot. Read from a "SyncTag" element with exactly one child
// element holding the value, or built by code outside the playlist through
// setKey and setValue.
class SyncTag : public PlaylistData
{
public:
    static SyncTag fromXml(const QDomNode &node);

    const QString &key() const { return m_key; }
    const QString &value() const { return m_value; }

    // Store the text; the tag then counts as read, and becomes valid once key
    // and value are both non-empty (it never becomes invalid again here).
    void setKey(const QString &key);
    void setValue(const QString &value);

    // Tags are the same when key and value are (letter case counts); the
    // flags are not compared.
    bool operator==(const SyncTag &other) const { return m_key == other.m_key && m_value == other.m_value; }
    bool operator!=(const SyncTag &other) const { return !(*this == other); }

private:
    void updateValidity();

    QString m_key;
    QString m_value;
};

} // namespace ov::psdata

Q_DECLARE_METATYPE(ov::psdata::SyncTag)
