#pragma once

#include "updater/updatestate.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QString>
#include <QThread>

class IUpdateHandler;

Q_DECLARE_LOGGING_CATEGORY(lcUpdaterWorker)

// The package installer engine: one object per package and run. It reads the
// package's "manifest.json", checks it for this box and installs its
// elements into the install root. The updater runs it on a thread of its
// own; the bootstrapper calls run() on its main thread.
//
// Every progress and failure text goes through message(); a failure with
// abort (err) sets hasFailed() and emits updateState(id, UPDATE_FAILED, text).
//
// Manifest values that become paths are checked to be one plain path
// component, so a package cannot write outside its folders.
class UpdaterWorker : public QThread
{
    Q_OBJECT
public:
    // sourceKind 0: zip file, 1: unpacked folder.
    UpdaterWorker(int updateId, const QString &packagePath, int sourceKind);
    ~UpdaterWorker() override;

    void setAllowBootstrap(bool allow) { m_allowBootstrap = allow; }
    void setNoAutostart(bool noAutostart) { m_noAutostart = noAutostart; }
    void setSkipServiceRestart(bool skip) { m_skipOwnRestart = skip; }
    void setRestartServices(bool restart) { m_restartServices = restart; }
    // A zip package is read through this open file (the one its signature
    // was checked on), not by opening its path anew; the caller keeps it
    // open until the run has ended.
    void setPackageDescriptor(int fd) { m_packageDescriptor = fd; }

    bool hasFailed() const { return m_failed; }

    // The installation run; once per object.
    void run() override;

    // Reads the manifest's bytes into the element list (Framework elements
    // first) and the bootstrapper element. False, reported through err with
    // abort, when the manifest is unusable or not meant for this box.
    bool parseManifest(const QByteArray &manifest);
    // Checks one element before it is installed; false (reported through err
    // with abort) when a required key is missing or a path value is unsafe.
    bool checkElement(const QJsonObject &element);
    // 0 Ignore, 1 Overwrite, 2 CleanOverwrite: what to do with an existing
    // version folder.
    int conflictMode(const QJsonObject &element);
    // The folder below which elements of the type are installed; ends with
    // "/" for the temporary folder and the bootstrapper's.
    QString baseDirectoryForType(const QString &type);

    QJsonArray elements() const { return m_elements; }
    QJsonObject bootstrapperElement() const { return m_bootstrapperElement; }
    QString toolsVersion() const { return m_toolsVersion; }
    QString currentElementName() const { return m_currentElementName; }

    // A manifest value that names a file or folder: one path component, not
    // empty, "." or "..", without "/" or NUL.
    static bool isPlainComponent(const QString &value);

    // Prepares the element's version folder (false: skipped, or failed and
    // reported) and fills it. A new or clean-overwritten version is filled
    // under a hidden sibling and renamed into place when complete; a folder
    // being overwritten carries incompleteMarker() meanwhile, and a marked
    // folder counts as absent.
    bool prepareDestination(const QJsonObject &element);
    bool installElement(const QJsonObject &element);
    bool runPostExtractChecks();
    bool setCurrentVersions();
    bool setCurrentLink(const QString &linkPath, const QString &targetName, const QString &folder, bool abort);
    bool setExecutePermissions(const QString &folder);
    // Makes folder root's alone (see programtree::close); false (reported,
    // as the end of the update when abort) where that failed.
    bool closeProgramTree(const QString &folder, bool abort);
    // Closes every tree root runs programs from, and the service records'
    // folder, as an earlier installation may have left them.
    void closeInstalledTrees();
    bool writeChecksums();
    void removeOldVersions();

    // The folder that holds the element's version folders, and the version
    // folder itself.
    QString versionsFolder(const QJsonObject &element);
    QString versionFolder(const QJsonObject &element);

    static QString incompleteMarker() { return QStringLiteral(".ov-incomplete"); }

    // Test seams: the time a version check may take (30000 ms), and the
    // folder the running program counts as its own tools version (the one
    // above the program's folder).
    static void setVersionCheckTimeoutForTesting(int milliseconds);
    static void setOwnToolsFolderForTesting(const QString &folder);
    // The menu folder of the shortcuts (a system folder outside the box's
    // path prefix); empty restores it. And the time a script may take
    // (600000 ms).
    static void setStartMenuDirForTesting(const QString &folder);
    static void setScriptTimeoutForTesting(int milliseconds);
    // The time the bootstrapper of a package may take (600000 ms).
    static void setBootstrapperTimeoutForTesting(int milliseconds);

    bool createShortcuts();
    bool runScripts(const QString &folder);
    bool runCleanup(const QJsonObject &element);
    bool installServices();
    bool installElementServices(const QString &elementName, const QString &version, const QJsonArray &services,
                                const QJsonArray &autostart, bool inUserSession, const QJsonObject &binaryPaths,
                                const QString &content);
    void restartServices();

signals:
    void updateState(int id, update_state_t state, const QString &error);

public slots:
    virtual void setProgress();
    void err(const QString &errMsg, bool abortUpdate);

protected:
    // True when the run has failed or a stop was asked for (which fails it).
    bool stopRequested();
    // Writes the text to the program's log at the logger's level.
    virtual void message(int level, const QString &text);

    // The hand-off to the package's bootstrapper; false: install natively.
    virtual bool runBootstrapper();
    // Sends what the bootstrapper wrote, one "ovBootstrap: " line per
    // non-empty line.
    void logBootstrapperOutput(const QByteArray &output);

    IUpdateHandler *handler() const { return m_handler; }
    QJsonArray extractedElements() const { return m_extracted; }
    bool noAutostart() const { return m_noAutostart; }
    bool skipOwnRestart() const { return m_skipOwnRestart; }
    QString packagePath() const { return m_packagePath; }
    int updateId() const { return m_updateId; }

private:
    bool checkPathValue(const QJsonObject &element, const QString &key);
    bool finishVersionFolder(const QJsonObject &element);
    // A folder below the temporary folder that code is run from: owner-only,
    // replaced when someone else owns it or may write it.
    bool ensurePrivateFolder(const QString &path);
    // Whether a script or bootstrapper may run: only when nobody but the
    // engine's account could have changed it or a folder above it (see
    // trustedfile::problem); otherwise the refusal ends the update.
    bool mayRun(const QString &program);
    void releaseHandler();

    IUpdateHandler *m_handler = nullptr;
    // Where the element being installed is written: its version folder, or
    // the hidden sibling it is filled under.
    QString m_writeFolder;

    QString m_currentElementName;
    quint64 m_bytesNeeded = 0;
    quint64 m_bytesDone = 0;
    QString m_packagePath;
    int m_sourceKind;
    int m_packageDescriptor = -1;
    bool m_failed = false;
    bool m_bootstrapped = false;
    int m_updateId;
    QJsonArray m_elements;
    QJsonArray m_extracted;
    QString m_toolsVersion = QStringLiteral("current");
    bool m_restartServices = true;
    bool m_skipOwnRestart = false;
    bool m_noAutostart = false;
    bool m_allowBootstrap = true;
    QJsonObject m_bootstrapperElement;
};
