/*
 * Holds the name, progress and status text of a download as properties that QML can bind to. The
 * controller fills them through the second constructor, which emits nothing, as nobody can be
 * connected yet; later changes go through the setters and their signals.
 */
#pragma once

#include <QObject>
#include <QString>

// One download of the agent as the information dialog lists it.
class DownloadInfoEntry : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString filename READ filename WRITE setFilename NOTIFY fileChanged)
    Q_PROPERTY(double progress READ progress WRITE setProgress NOTIFY progressChanged)
    Q_PROPERTY(QString status READ status WRITE setStatus NOTIFY statusChanged)

public:
    explicit DownloadInfoEntry(QObject *parent = nullptr);
    DownloadInfoEntry(const QString &filename, double progress, const QString &status, QObject *parent = nullptr);

    QString filename() const { return m_filename; }
    double progress() const { return m_progress; }
    QString status() const { return m_status; }
    void setFilename(const QString &filename);
    void setProgress(double progress);
    void setStatus(const QString &status);

signals:
    void fileChanged();
    void progressChanged();
    void statusChanged();

private:
    QString m_filename;
    // Needs its initial value because the constructor that takes only a parent does not set it.
    double m_progress = 0;
    QString m_status;
};
