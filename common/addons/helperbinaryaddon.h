#pragma once

#include "addons/addon.h"

#include <QStringList>

class QProcess;

// A helper program the tool starts on demand (the player's authentication
// helpers for web spots). Main thread only.
class HelperBinaryAddon : public Addon
{
    Q_OBJECT

public:
    HelperBinaryAddon(QObject *parent, const QString &name, const QString &file, const QString &subType,
                      const QString &arguments);

    QStringList argumentList() const { return m_arguments; }

    // Starts the helper in the data root with the description's arguments
    // followed by extra, and returns at once. The process belongs to the
    // addon.
    QProcess *startProcess(const QStringList &extra);

    // Sets up process as startProcess does (program, folder, environment,
    // arguments) without starting it, for a caller that runs the helper on a
    // thread of its own and must own the process object there. Any thread.
    void configureProcess(QProcess &process, const QStringList &extra) const;

protected:
    // The file exists and is executable.
    bool loadAddonImplementation() override;

private:
    QStringList m_arguments;
};
