#pragma once

#include "addons/addon.h"

class QLibrary;

// A shared library loaded into the tool. The base class loads nothing: a
// program derives a class that loads and uses its library, and registers it
// with AddonFactory under its class name; a description's SubType names it.
//
// A derived class keeps the invokable constructor's signature, so that the
// factory can create it. Main thread only.
class LibraryAddon : public Addon
{
    Q_OBJECT

public:
    // path is the description's file without suffix; the library is path
    // with ".so" appended.
    Q_INVOKABLE explicit LibraryAddon(QObject *parent = nullptr, const QString &componentName = {},
                                      const QString &path = {}, const QString &subType = {}, int abi = 0);

    int abi() const { return m_abi; }
    // The library file exists and is a loadable library; otherwise the
    // factory creates no addon.
    bool hasLibraryFile() const { return m_library != nullptr; }
    // The absolute path of the folder that holds the library.
    QString libraryDirectory() const;

protected:
    bool loadAddonImplementation() override { return false; }
    // Null when hasLibraryFile() is false.
    QLibrary *library() const { return m_library; }

private:
    int m_abi;
    QLibrary *m_library = nullptr;
};
