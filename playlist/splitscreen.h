#pragma once

#include "playlist/playlistdata.h"

#include <QDomElement>
#include <QLoggingCategory>
#include <QString>

namespace ov::psdata {

Q_DECLARE_LOGGING_CATEGORY(lcSplitScreen)

// One SplitScreen element: a leaf that plays a program schema, or an area
// divided horizontally or vertically into two child splits named by number.
// A value type; read on any thread.
class SplitScreen : public PlaylistData
{
public:
    enum SplitType : qint32 { Default = 0, Hidden = 1 };
    enum Splitting : qint32 { None = 0, Horizontal = 1, Vertical = 2 };

    static SplitScreen fromXml(const QDomElement &element);

    qint32 nr() const { return m_nr; }
    QString name() const { return m_name; }
    qint32 psID() const { return m_psID; }
    qint32 widthRatio() const { return m_widthRatio; }
    qint32 heightRatio() const { return m_heightRatio; }
    qint32 child1Nr() const { return m_child1Nr; }
    qint32 child2Nr() const { return m_child2Nr; }
    // -1 after an unknown value, else a SplitType.
    qint32 splitType() const { return m_splitType; }
    // -1 after an unknown value, else a Splitting.
    qint32 splitting() const { return m_splitting; }

private:
    qint32 m_nr = -1;
    QString m_name;
    qint32 m_psID = -1;
    qint32 m_widthRatio = -1;
    qint32 m_heightRatio = -1;
    qint32 m_child1Nr = -1;
    qint32 m_child2Nr = -1;
    qint32 m_splitType = -1;
    qint32 m_splitting = -1;
};

} // namespace ov::psdata
