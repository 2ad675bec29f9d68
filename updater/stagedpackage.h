#pragma once

#include <QString>

#include <functional>
#include <memory>

class QTemporaryDir;

// A zip package that root installs from a file it was given, where a signing
// key asks for its signature. The file and its signature ("<file>.sig") are
// copied into a folder of the installer's own (0700) below the temporary
// folder, which like the data root is made the installer's and sticky first,
// so that no member of the tools' group can move the copy's folder aside;
// the copy is refused where any folder on its way could still be changed by
// others. The copy stays open: its signature is checked on that open file,
// and the engine reads the package through it (see
// UpdaterWorker::setPackageDescriptor), so the bytes checked are the bytes
// installed. The folder goes with the object.
class StagedPackage
{
public:
    explicit StagedPackage(const QString &file);
    ~StagedPackage();
    StagedPackage(const StagedPackage &) = delete;
    StagedPackage &operator=(const StagedPackage &) = delete;

    // Why the package may not be installed; empty when it was staged and its
    // signature is valid.
    QString refusal() const { return m_refusal; }
    // The copy, and the open file to read it through (-1 when refused).
    QString path() const { return m_path; }
    int descriptor() const { return m_fd; }

    // Test seam: called with the copy's path once the copy is complete,
    // before its signature is checked.
    static void setStagedHookForTesting(std::function<void(const QString &copy)> hook);

private:
    QString stage(const QString &file);

    std::unique_ptr<QTemporaryDir> m_folder;
    QString m_path;
    QString m_refusal;
    int m_fd = -1;
};
