#pragma once

#include <QLoggingCategory>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(lcNvidiaI2cHotfix)

// Where the "nvidia" driver drives the VGA adapter, the display bus that
// screen control over DDC/CI needs stays closed until the X server gets
// ddcutil's "90-nvidia-i2c.conf"; ddcutil then reports "Invalid display".
// This installs that file into the X server's configuration folder. It only
// writes the file: the X server reads it at its next start.
//
// Runs "lspci" and "ddcutil" from PATH and waits for each up to 30 s, so it
// belongs off the main thread.
class NvidiaI2cHotfix
{
public:
    NvidiaI2cHotfix();

    // The target file is missing and the adapter needs it.
    bool isNeeded();
    // Installs the file when isNeeded().
    void apply();

    QString sourceFile() const { return m_sourceFile; }
    QString targetFile() const { return m_targetFile; }

    // Folders used instead of ddcutil's data folder and the X server's
    // configuration folder (empty: the system's).
    static void setFoldersForTesting(const QString &sourceFolder, const QString &targetFolder);

private:
    QString m_sourceFolder;
    QString m_sourceFile;
    QString m_targetFolder;
    QString m_targetFile;
};
