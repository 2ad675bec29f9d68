#pragma once

#include "settings/config.h"

#include <QLoggingCategory>
#include <QSqlQuery>
#include <QString>

class TNS__ConfigurationModule;
class TNS__Section;
class TNS__Setting;

Q_DECLARE_LOGGING_CATEGORY(lcDownlinkConfig)

// The agent's settings: the shared store under the module key "Downlink"
// with the agent's defaults, plus what the settings exchange with the server
// needs (a server value that must not overwrite a newer local change, the
// newest change date, the rows still to upload, the setup wizard's
// overrides file).
//
// One object per process. instance() may be called on any thread; each
// thread gets its own store connection on its first call. The four exchange
// operations run on the worker thread and block on the store.
class DownlinkConfig : public Config
{
    Q_OBJECT

public:
    explicit DownlinkConfig(QObject *parent = nullptr);

    static DownlinkConfig *instance();

    // Stores one setting the server sent. Unless force, a local row whose
    // change date sorts after the server's (compared as text: both sides
    // write "yyyy-MM-ddThh:mm:ss") keeps its value and date and stays
    // unsynced, so the next upload sends it. False when the row could not be
    // read or written.
    bool saveServerSetting(const TNS__ConfigurationModule &module, const TNS__Section &section,
                           const TNS__Setting &setting, bool force);
    // The newest change date of the store; "" when it has no row.
    QString maxLastModifiedDate();
    // The executed query over the rows to upload (unsynced, with a source),
    // on the calling thread's current connection.
    QSqlQuery unsyncedSettings();
    // Queues the values of DATA/cache/configOverrides.ini (groups are module
    // keys) and saves them. The file is emptied once its values are stored,
    // or when it holds nothing to apply; a failed save keeps it for the next
    // attempt.
    void applyOverrides();

    // "Default", "Group", "Location" for the server's sources 0-2; "" else.
    static QString sourceText(int source);

protected:
    void loadDefaults() override;
};
