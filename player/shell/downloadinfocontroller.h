#pragma once

#include <QByteArray>
#include <QList>
#include <QLoggingCategory>
#include <QObject>

class DownloadInfoEntry;
class QDBusInterface;
class QDBusPendingCallWatcher;

Q_DECLARE_LOGGING_CATEGORY(lcDownloadInfoController)

// The agent's downloads for the information dialog: asks the agent's list
// ("com.orvanta.tools.ovDownlink", "/", "...ovDownlink.DownloadInfo") for its
// JSON and offers it as entries, newest first. The calls are asynchronous, so
// the GUI thread never waits for the agent; each answer replaces the list.
//
// Created by the dialog's QML; lives on the GUI thread. Replaced entries are
// deleted later, so that QML still bound to them never sees a dangling object.
class DownloadInfoController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QList<QObject *> model READ model NOTIFY modelChanged)
    Q_PROPERTY(int nrEntries READ nrEntries NOTIFY nrEntriesChanged)
    Q_PROPERTY(int nrDownloadsPending READ nrDownloadsPending NOTIFY modelChanged)

public:
    explicit DownloadInfoController(QObject *parent = nullptr);
    ~DownloadInfoController() override;

    QList<QObject *> model() const;
    int nrEntries() const { return m_entries.size(); }
    int nrDownloadsPending() const { return m_pending; }

    // The dialog's name of a download's target: below the data root when it
    // starts with it, without a leading separator, at most 52 characters.
    static QString displayName(const QString &dest);
    // The status text of a download state and HTTP code.
    static QString statusText(int status, int httpCode);

public slots:
    void updateEntries();
    void clear();

signals:
    void modelChanged();
    void nrEntriesChanged();

private slots:
    void updateEntriesFinished(QDBusPendingCallWatcher *watcher);
    void updateEntriesFinished(const QByteArray &jsonEntries);

private:
    void removeEntries();

    QDBusInterface *m_interface = nullptr;
    QList<DownloadInfoEntry *> m_entries;
    int m_pending = 0;
};
