#pragma once

#include <QByteArray>

// What the first bytes of a file say about its type, without the MIME
// database (which Qt serialises for the whole process). The database's
// verdict on a name whose extension several types claim, or on a name
// without one, depends only on the marks its content rules find in those
// bytes; a kind stands for such a set of marks, so that a verdict can be
// kept per extension and kind instead of per file.
namespace contenthead {

// The bytes the kind is read from at most.
constexpr int kindHeadSize = 1024;

struct Kind
{
    // The type of a common media format the bytes alone decide; empty for
    // any other content.
    QByteArray type;
    // Equal for two heads of which the database says the same: the media
    // format's name, else whether the start is text and a digest of all the
    // bytes read.
    QByteArray key;
};

// The kind of a file that starts with those bytes (at most kindHeadSize of
// them are read; fewer when the file is shorter).
Kind kindOf(const char *head, int size);

} // namespace contenthead
