#pragma once

#include <QJsonObject>
#include <QLoggingCategory>
#include <QMap>
#include <QObject>
#include <QString>

class Addon;
struct QMetaObject;

Q_DECLARE_LOGGING_CATEGORY(lcAddonFactory)

// Turns an addon description ("addon.json") into an addon of its kind. The
// library and plug-in kinds are created from classes a program registered
// here before it first asks for the addon manager. Created on first use,
// never deleted; main thread only.
class AddonFactory : public QObject
{
    Q_OBJECT

public:
    static AddonFactory *instance();

    // Class name -> meta-object of a class derived from LibraryAddon or
    // QPluginAddon with the invokable constructor (parent, componentName,
    // path, subType, abi).
    QMap<QString, const QMetaObject *> libraryAddonTypes;
    QMap<QString, const QMetaObject *> pluginAddonTypes;

    // Adds the class under its own class name unless that name is there.
    void registerLibraryAddonType(const QMetaObject *type);
    void registerPluginAddonType(const QMetaObject *type);

    // The addon the description at path describes (owned by the caller), or
    // null with a warning. Refuses descriptions and files outside the install
    // root or writable by others than the tools and root. A library addon is
    // loaded here; an exec addon is not started.
    Addon *createAddon(const QString &path);

    // False with the missing-field warning when key is absent.
    static bool checkMetadataField(const QJsonObject &metadata, const QString &key);

private:
    AddonFactory() = default;
};
