#pragma once

#include "updater/iupdatehandler.h"

class Unzipper;

// A zip package, read through Unzipper (entries stay inside their target,
// links are made only when they resolve inside it). Entry names are compared
// case-sensitively, so "Manifest.json" is no manifest here.
class ZipUpdateHandler : public IUpdateHandler
{
    Q_OBJECT
public:
    // With a descriptor the zip is read through that open file, which the
    // caller keeps open for the handler's life; zipPath only names it.
    ZipUpdateHandler(const QString &zipPath, QObject *parent, int descriptor = -1);
    ~ZipUpdateHandler() override;

    bool open() override;
    QByteArray readManifest() override;
    qint64 contentSize(const QString &directory) override;
    qint64 totalSize() override;
    bool containsDirectory(const QString &directory) override;
    bool extractDirectory(const QString &directory, const QString &target) override;
    bool createSymlinks() override;
    void setStopCheck(std::function<bool()> check) override;

private:
    Unzipper *m_unzipper;
};
