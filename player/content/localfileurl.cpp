/*
 * Builds file URLs through QUrl::fromLocalFile; an empty path gives an empty URL.
 */
#include "content/localfileurl.h"

LocalFileUrl::LocalFileUrl(QObject *parent)
    : QObject(parent)
{
}

LocalFileUrl::~LocalFileUrl() = default;

QUrl LocalFileUrl::fromPath(const QString &path) const
{
    return QUrl::fromLocalFile(path);
}
