/*
 * Builds an addon from its JSON description in one pass: check and resolve the description's path,
 * parse it, require the common fields, then branch on the addon type. A step that fails makes
 * createAddon() return null. Library and plug-in addons are created through meta-objects held in
 * two maps keyed by class name, so their classes must be registered before a description asks for
 * them. Paths of programs and libraries are replaced by their resolved form before an addon
 * receives them.
 */
#include "addons/addonfactory.h"

#include "addons/addonmetadata.h"
#include "addons/addontrust.h"
#include "addons/execaddon.h"
#include "addons/helperbinaryaddon.h"
#include "addons/libraryaddon.h"
#include "addons/nopaddon.h"
#include "addons/qpluginaddon.h"
#include "runtime/jsonnesting.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonValue>
#include <QMetaObject>

Q_LOGGING_CATEGORY(lcAddonFactory, "addon.factory")

namespace {

QString textOf(const QJsonObject &metadata, const char *key)
{
    // A missing key and a value that is not a string both read as empty text.
    return metadata.value(QLatin1String(key)).toString();
}

bool flagOf(const QJsonObject &metadata, const char *key)
{
    // Only a JSON boolean counts: the string "true" reads as false.
    return metadata.value(QLatin1String(key)).toBool(false);
}

// A JSON number holding a whole number; anything else reads as 0.
int abiOf(const QJsonObject &metadata)
{
    const QJsonValue value = metadata.value(QLatin1String(addonmetadata::keyAbi));
    // A quoted number such as "5" is a JSON string, so it gives 0 as well.
    if (!value.isDouble())
        return 0;
    const double number = value.toDouble();
    if (number != double(qint64(number)) || number < INT_MIN || number > INT_MAX)
        return 0;
    return int(number);
}

bool isType(const QString &type, const char *name)
{
    return type.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
}

// resolved (when given) becomes the file to load or run: path with every
// link resolved, as it was checked.
bool refusedAsUntrusted(const QString &path, QString *resolved = nullptr)
{
    QString problem;
    if (addontrust::isTrusted(path, &problem, resolved))
        return false;
    qCWarning(lcAddonFactory, "Refusing addon file '%s': %s", qUtf8Printable(path), qUtf8Printable(problem));
    return true;
}

// A library addon's file is its name with the suffix; file becomes that
// file resolved, less the suffix (a library reached through a link under
// another name is refused).
bool refusedAsLibrary(const QString &name, QString *file)
{
    const QString suffix = QLatin1String(addonmetadata::librarySuffix);
    QString resolved;
    if (refusedAsUntrusted(name + suffix, &resolved))
        return true;
    // The caller gets the name without its suffix, so the resolved name must end in that same
    // suffix, or the cut below would take off other characters. On refusal *file keeps its old
    // value.
    if (!resolved.endsWith(suffix)) {
        qCWarning(lcAddonFactory, "Refusing addon file '%s': it leads to '%s'", qUtf8Printable(name + suffix),
                  qUtf8Printable(resolved));
        return true;
    }
    *file = resolved.left(resolved.size() - suffix.size());
    return false;
}

// An instance of the registered class, or null when it yields none derived
// from Base.
template<class Base>
Base *createRegistered(const QMap<QString, const QMetaObject *> &types, const QString &subType,
                       const QString &name, const QString &file, int abi)
{
    // The sub type must equal the class name exactly, case included, unlike the addon type.
    const QMetaObject *type = types.value(subType);
    if (!type) {
        qCWarning(lcAddonFactory, "Addons of sub type '%s' are not supported, ignoring", qUtf8Printable(subType));
        return nullptr;
    }
    // Works only for a constructor marked Q_INVOKABLE with these parameter types; otherwise the
    // result is null.
    QObject *created = type->newInstance(Q_ARG(QObject *, nullptr), Q_ARG(QString, name), Q_ARG(QString, file),
                                         Q_ARG(QString, subType), Q_ARG(int, abi));
    auto *addon = qobject_cast<Base *>(created);
    // Frees an object of a class not derived from Base; after a failed creation the pointer is
    // null and the delete does nothing.
    if (!addon)
        delete created;
    return addon;
}

} // namespace

AddonFactory *AddonFactory::instance()
{
    static AddonFactory *const factory = new AddonFactory;
    return factory;
}

void AddonFactory::registerLibraryAddonType(const QMetaObject *type)
{
    // The class name includes any namespace, so a description must give it as "ns::Class".
    const QString name = QString::fromLatin1(type->className());
    if (!libraryAddonTypes.contains(name))
        libraryAddonTypes.insert(name, type);
}

void AddonFactory::registerPluginAddonType(const QMetaObject *type)
{
    const QString name = QString::fromLatin1(type->className());
    if (!pluginAddonTypes.contains(name))
        pluginAddonTypes.insert(name, type);
}

bool AddonFactory::checkMetadataField(const QJsonObject &metadata, const QString &key)
{
    if (metadata.contains(key))
        return true;
    qCWarning(lcAddonFactory, "Metadata field '%s' is missing! Skipping addon.", qUtf8Printable(key));
    return false;
}

Addon *AddonFactory::createAddon(const QString &path)
{
    using namespace addonmetadata;
    qCInfo(lcAddonFactory, "Trying to load metadata '%s'", qUtf8Printable(path));
    QString checked;
    if (refusedAsUntrusted(path, &checked))
        return nullptr;
    // Opens the resolved path, so what is read is the file that was checked.
    QFile description(checked);
    if (!description.open(QIODevice::ReadOnly)) {
        qCWarning(lcAddonFactory, "Failed to open addon metadata");
        return nullptr;
    }
    QJsonParseError error{};
    const QJsonDocument document = JsonNesting::parse(description.readAll(), &error);
    if (error.error != QJsonParseError::NoError) {
        qCWarning(lcAddonFactory, "Failed to parse addon metadata, reason: %s", qUtf8Printable(error.errorString()));
        return nullptr;
    }
    // A document whose top level is an array gives an empty object here and fails at the first
    // required field.
    const QJsonObject metadata = document.object();
    // Only presence is required: a File of 7 passes and later reads as empty text.
    for (const char *key : {keyName, keyAddonType, keySubType, keyFile})
        if (!checkMetadataField(metadata, QLatin1String(key)))
            return nullptr;

    const QString name = textOf(metadata, keyName);
    const QString type = textOf(metadata, keyAddonType);
    const QString subType = textOf(metadata, keySubType);
    // The folder comes from the path as given, not the resolved one: "/a/addon.json" with File
    // "bin/x" gives "/a/bin/x".
    QString file = QFileInfo(path).absolutePath() + QLatin1Char('/') + textOf(metadata, keyFile);

    if (isType(type, typeExec)) {
        // On success file holds the resolved path, which the addon then gets.
        if (refusedAsUntrusted(file, &file))
            return nullptr;
        return new ExecAddon(nullptr, name, file, subType, textOf(metadata, keyArguments),
                             flagOf(metadata, keyKeepAlive), flagOf(metadata, keyForceChild));
    }
    if (isType(type, typeHelper)) {
        if (refusedAsUntrusted(file, &file))
            return nullptr;
        return new HelperBinaryAddon(nullptr, name, file, subType, textOf(metadata, keyArguments));
    }
    if (isType(type, typeLib)) {
        // Tests that the ABI field is there before looking at the library; a value that is not a
        // whole number still passes and arrives as 0.
        if (!checkMetadataField(metadata, QLatin1String(keyAbi)) || refusedAsLibrary(file, &file))
            return nullptr;
        LibraryAddon *addon = createRegistered<LibraryAddon>(libraryAddonTypes, subType, name, file, abiOf(metadata));
        if (!addon)
            return nullptr;
        // Loading is tried only once the library file is known to exist, and an addon that fails
        // either test is deleted because nobody else owns it yet.
        if (!addon->hasLibraryFile() || !addon->ensureLoaded()) {
            delete addon;
            return nullptr;
        }
        return addon;
    }
    if (isType(type, typeNop))
        return new NopAddon(nullptr, name, file, subType);
    if (isType(type, typeQtlib)) {
        if (!checkMetadataField(metadata, QLatin1String(keyAbi)) || refusedAsLibrary(file, &file))
            return nullptr;
        QPluginAddon *addon = createRegistered<QPluginAddon>(pluginAddonTypes, subType, name, file, abiOf(metadata));
        // Unlike a library addon, a plug-in is returned without being loaded; a null from
        // createRegistered() is passed on as it is.
        if (addon && !addon->hasPluginFile()) {
            delete addon;
            return nullptr;
        }
        return addon;
    }
    return nullptr;
}
