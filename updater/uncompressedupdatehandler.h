#pragma once

#include "updater/iupdatehandler.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcUncompressedUpdateHandler)

// An unpacked package folder. Extraction moves an element's folder into its
// target (copied with links re-created, then removed from the package), so a
// folder package installs once.
class UncompressedUpdateHandler : public IUpdateHandler
{
    Q_OBJECT
public:
    UncompressedUpdateHandler(const QString &folder, QObject *parent);
    ~UncompressedUpdateHandler() override;

    bool open() override;
    QByteArray readManifest() override;
    qint64 contentSize(const QString &directory) override;
    qint64 totalSize() override;
    bool containsDirectory(const QString &directory) override;
    bool extractDirectory(const QString &directory, const QString &target) override;
    bool createSymlinks() override;

private:
    QString m_manifestPath;
};
