#pragma once

#include <QLoggingCategory>
#include <QTime>

Q_DECLARE_LOGGING_CATEGORY(lcDownloadLimit)

// One daily time slot with a download limit of its own, in the unit of
// DOWNLOAD_LIMIT. Minutes count from local midnight; the slot includes both
// its first and its last minute, and wraps over midnight when it starts after
// it ends. Immutable once made, so any thread may ask it.
class DownloadLimit
{
public:
    DownloadLimit(int start, int end, int limit);

    // Whether the slot covers the current local minute.
    bool isActive() const;
    bool isActiveAt(const QTime &time) const;

    int start;
    int end;
    int limit;
};
