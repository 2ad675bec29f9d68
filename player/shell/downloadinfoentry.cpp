/*
 * Stores the values of one download and tells QML bindings about changes: each setter stores first
 * and then emits, so a slot reading back sees the new value. Setting an equal value emits too.
 */
#include "shell/downloadinfoentry.h"

DownloadInfoEntry::DownloadInfoEntry(QObject *parent)
    : QObject(parent)
{
}

DownloadInfoEntry::DownloadInfoEntry(const QString &filename, double progress, const QString &status,
                                     QObject *parent)
    : QObject(parent)
    , m_filename(filename)
    , m_progress(progress)
    , m_status(status)
{
}

void DownloadInfoEntry::setFilename(const QString &filename)
{
    m_filename = filename;
    emit fileChanged();
}

void DownloadInfoEntry::setProgress(double progress)
{
    m_progress = progress;
    emit progressChanged();
}

void DownloadInfoEntry::setStatus(const QString &status)
{
    m_status = status;
    emit statusChanged();
}
