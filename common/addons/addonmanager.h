#pragma once

#include "addons/addon.h"

#include <QList>
#include <QLoggingCategory>
#include <QObject>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(lcAddonManager)

// The addons of one process: created on the first instance() call, which
// loads the descriptions of the program's own addons (ROOT/addons/<tool>/),
// then of the common ones (ROOT/addons/common/), and kept until the process
// ends. Each installed addon is found through an entry "current" that links
// to its active version folder, at any depth.
//
// Main thread only, and not thread-safe: create it from main (after the
// program registered its library and plug-in classes with AddonFactory).
// Creating it also hands the shutdown handler a stop hook that ends the exec
// addons' programs at the orderly stop.
class AddonManager : public QObject
{
    Q_OBJECT

public:
    static AddonManager *instance();

    // Loads every description found below folder and appends the addons.
    void loadAddons(const QString &folder);

    // The first addon of that name (case-sensitive), or null.
    Addon *getAddon(const QString &name) const;

    // Starts the exec addons in list order: up to 3 s each, and up to 30 s
    // more for a "Blocking" one.
    void startExecAddons();

    // Removes and deletes every addon of that kind, last first. Deleting an
    // exec addon ends its program.
    void unloadAddons(Addon::Kind kind);

    QList<Addon *> addons() const { return m_addons; }

private:
    AddonManager();
    // The stop hook: may run on any thread.
    void unloadExecAddonsOnOwnThread();

    QList<Addon *> m_addons;
};
