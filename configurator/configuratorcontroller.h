#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QSqlDatabase>
#include <QStringList>
#include <QVariant>

class SettingsEntry;

// The editor's view of the settings table: the modules, the rows of the
// module shown filtered by visibility, and the edits until they are saved or
// discarded. It opens the settings database itself (connection "CONFIG") and
// writes nothing but the changed rows' value, modification time and synced
// flag, so that the agent uploads them.
class ConfiguratorController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList apps READ apps NOTIFY appsChanged)
    Q_PROPERTY(QString appDesc READ appDesc NOTIFY appSelectionChanged)
    Q_PROPERTY(QString currentApp READ currentApp WRITE setCurrentApp NOTIFY appSelectionChanged)
    Q_PROPERTY(QVariant settings READ settings NOTIFY appSelectionChanged)
    Q_PROPERTY(bool unsafedChanges READ unsafedChanges NOTIFY unsafedChangesChanged)
    Q_PROPERTY(int visibility READ visibility WRITE setVisibility NOTIFY appSelectionChanged)

public:
    explicit ConfiguratorController(QObject *parent = nullptr);
    ~ConfiguratorController() override;

    QStringList apps() const { return m_apps; }
    QString appDesc() const { return m_appDesc; }
    QString currentApp() const { return m_currentApp; }
    void setCurrentApp(const QString &app);
    // The current list; it is rebuilt only when the selection changes (before
    // appSelectionChanged, as QML re-reads ahead of any other receiver), so
    // that every binding reading it sees live entries.
    QVariant settings() const;
    QList<SettingsEntry *> entries() const { return m_entries; }
    bool unsafedChanges() const;
    int visibility() const { return m_visibility; }
    void setVisibility(int visibility);

    Q_INVOKABLE void setValue(int row, const QVariant &newvalue, bool acceptable);
    Q_INVOKABLE void discardChanges();
    Q_INVOKABLE void saveChanges();

signals:
    void appsChanged();
    void appSelectionChanged();
    void unsafedChangesChanged();

private:
    void loadApps();
    QString readDescription();
    QList<SettingsEntry *> readEntries();
    void rebuild();

    QSqlDatabase m_db;
    QStringList m_apps;
    QString m_appDesc;
    QString m_currentApp = QStringLiteral("common");
    int m_visibility = 0;
    QList<SettingsEntry *> m_entries;
    // The list before the current one, still read by views being torn down.
    QList<SettingsEntry *> m_retired;
    // Values whose update failed: still changes to save after the rows are
    // read again.
    QHash<QString, QVariant> m_unsaved;
};
