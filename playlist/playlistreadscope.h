#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QDomDocument>
#include <QHash>
#include <QString>
#include <QVector>

#include <memory>

class QXmlStreamReader;

namespace ov::psdata {

// What one playlist read may work out once and reuse: the local date-times
// of the texts it parses (every conversion asks the C library for the zone,
// which looks at the zone file each time) and the resolved and opened
// content folders of the media check and its thumbnail listings. The zone
// and the folders are taken as they are when the read first needs them; the next read looks again, so
// a zone changed at run time applies from the next read on.
//
// A scope lives on the stack of the thread that reads, for one read; scopes
// nested on one thread share the outermost one. Not shared between threads.
class PlaylistReadScope
{
public:
    PlaylistReadScope();
    ~PlaylistReadScope();
    PlaylistReadScope(const PlaylistReadScope &) = delete;
    PlaylistReadScope &operator=(const PlaylistReadScope &) = delete;

    // The calling thread's running read, or null outside any.
    static PlaylistReadScope *current();

    // Keyed by the texts they were parsed from.
    QHash<QString, QDateTime> localDateTimes;
    // Folder as given -> its canonical path (empty: it does not resolve).
    QHash<QString, QString> canonicalFolders;
    // Folder as given -> a descriptor of it (-1: it does not open), for
    // looking up the names in it without walking its path each time; closed
    // with the scope.
    QHash<QString, int> folderDescriptors;
    // Thumbnail folder -> its first file per spot-file id (ThumbnailIndex).
    QHash<QString, QHash<QString, QString>> thumbnailIndexes;
    // Spot elements that PlaylistDocument left out of the documents it
    // parsed in this read: per document its text and its placeholders by
    // their position (line and column) in it; per spot its document and
    // byte range in that text. deferredSpotFailed is set when one of them
    // did not parse on its own.
    struct DeferredDocument
    {
        QDomDocument document;
        QByteArray text;
        int firstSpot = 0;
        QHash<quint64, int> byPosition;
    };
    struct DeferredSpot
    {
        int document;
        int begin;
        int end;
    };
    QVector<DeferredDocument> deferredDocuments;
    QVector<DeferredSpot> deferredSpots;
    bool deferredSpotFailed = false;
    // The parser of the deferred spots, made at the first one.
    std::unique_ptr<QXmlStreamReader> spotReader;

private:
    PlaylistReadScope *m_outer;
};

} // namespace ov::psdata
