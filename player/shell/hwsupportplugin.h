#pragma once

#include "addons/libraryaddon.h"

#include <QLoggingCategory>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(lcHwSupport)

// A hardware-support library as an addon (SubType "HWSupportPlugin" of a
// "Lib" description): a shared library with five plain functions. It counts
// as loaded only when all five resolve; the addon factory discards it
// otherwise. The library comes through the factory's trust check (install
// root, not writable by others). Main thread only.
class HWSupportPlugin : public LibraryAddon
{
    Q_OBJECT

public:
    using SetupFunction = int (*)();

    Q_INVOKABLE explicit HWSupportPlugin(QObject *parent = nullptr, const QString &componentName = {},
                                         const QString &path = {}, const QString &subType = {}, int abi = -1);

    // "setup_hw_support", null when the library lacks it.
    SetupFunction setupFunction() const { return m_setup; }

public slots:
    // The VA-API display the library prefers; empty without the function.
    QString getPreferedAVDisplay() const;
    // The decoder copy mode; "OptimizedCopy" without the function.
    QString getPreferedAVCopyMode() const;

protected:
    bool loadAddonImplementation() override;

private:
    using TextFunction = const char *(*)();
    using PathFunction = void (*)(const char *);

    void *m_isHwCovered = nullptr;
    SetupFunction m_setup = nullptr;
    PathFunction m_setAddonPath = nullptr;
    TextFunction m_display = nullptr;
    TextFunction m_copyMode = nullptr;
};
