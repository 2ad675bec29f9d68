#include "playlist/thumbnailindex.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>

namespace ov::psdata {

namespace {

struct Listing
{
    QString folder;
    QDateTime modified;
    QHash<QString, QString> firstByPrefix; // text before the first dot -> first file name
};

bool comesFirst(const QString &name, const QString &other)
{
    const int order = name.compare(other, Qt::CaseInsensitive);
    return order < 0 || (order == 0 && name < other);
}

QHash<QString, QString> indexFolder(const QString &folder)
{
    QHash<QString, QString> index;
    const QStringList names = QDir(folder).entryList(QDir::Files);
    for (const QString &name : names) {
        const int dot = name.indexOf(QLatin1Char('.'));
        if (dot < 0)
            continue;
        const QString prefix = name.left(dot);
        auto it = index.find(prefix);
        if (it == index.end())
            index.insert(prefix, name);
        else if (comesFirst(name, it.value()))
            it.value() = name;
    }
    return index;
}

} // namespace

QString ThumbnailIndex::firstFileFor(const QString &folder, qint32 spotFileId)
{
    thread_local Listing cached;
    const QFileInfo info(folder);
    const QDateTime modified = info.lastModified();
    const QString key = QString::number(spotFileId);
    if (cached.folder == folder && modified.isValid() && cached.modified == modified)
        return cached.firstByPrefix.value(key);

    const QHash<QString, QString> index = indexFolder(folder);
    const bool settled = modified.isValid() && modified.msecsTo(QDateTime::currentDateTime()) > 2000;
    if (settled) {
        cached.folder = folder;
        cached.modified = modified;
        cached.firstByPrefix = index;
    } else {
        cached = Listing();
    }
    return index.value(key);
}

} // namespace ov::psdata
