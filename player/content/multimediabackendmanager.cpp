/*
 * Picks the multimedia engine by probing the disk for QML modules and matching the result against
 * a requested name. The constructor runs the whole choice once: import paths feed
 * availableTypes(), whose list and the name feed chooseType(), and the result stays in m_type.
 * getBackend() later turns that type into an object on demand. The choosing functions are static
 * and work from their arguments, so they need no manager.
 */
#include "content/multimediabackendmanager.h"

#include "content/contentlogging.h"
#include "content/qtavbackend.h"
#include "content/qtbackend.h"
#include "settings/config.h"

#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>

namespace {

// The folder of each type's QML module below an import path.
QString moduleFolder(MultimediaBackendManager::MMBackendType type)
{
    switch (type) {
    case MultimediaBackendManager::QtAV:
        return QStringLiteral("QtAV");
    case MultimediaBackendManager::QtMultimedia:
        return QStringLiteral("QtMultimedia");
    case MultimediaBackendManager::QtGST:
        return QStringLiteral("QtGStreamer");
    default:
        return QString();
    }
}

const char *typeName(MultimediaBackendManager::MMBackendType type)
{
    switch (type) {
    case MultimediaBackendManager::QtAV:
        return "QtAV";
    case MultimediaBackendManager::QtGST:
        return "QtGST";
    // The names are for the fallback warnings; in a list from availableTypes() the one type left
    // for this branch is QtMultimedia.
    default:
        return "QtMultimedia";
    }
}

bool moduleInstalled(const QString &folder, const QStringList &importPaths)
{
    for (const QString &path : importPaths) {
        // Only the presence of the qmldir file is tested, for example "<path>/QtAV/qmldir";
        // nothing is loaded, so a module found here can still fail later.
        if (QFileInfo::exists(path + QLatin1Char('/') + folder + QStringLiteral("/qmldir")))
            return true;
    }
    return false;
}

} // namespace

MultimediaBackendManager::MultimediaBackendManager(const QString &name, QObject *parent)
    : QObject(parent)
{
    const QString environment = qEnvironmentVariableIsSet("OV_PLAYER_MULTIMEDIA")
                                    ? qEnvironmentVariable("OV_PLAYER_MULTIMEDIA")
                                    : QString();
    m_type = chooseType(availableTypes(environment, qmlImportPaths()), name);
}

MultimediaBackendManager::~MultimediaBackendManager() = default;

MultimediaBackendManager *MultimediaBackendManager::instance()
{
    // The setting is read on the first call only, so a later change has no effect on this
    // instance.
    static MultimediaBackendManager *manager =
        new MultimediaBackendManager(Config::instance()->getString(QStringLiteral("MULTIMEDIA_BACKEND")).toLower());
    return manager;
}

QStringList MultimediaBackendManager::qmlImportPaths()
{
    QStringList paths;
    const QString extra = qEnvironmentVariable("QML2_IMPORT_PATH");
    // Empty parts must go: an empty path would make moduleInstalled() probe "/QtAV/qmldir" at the
    // file system root.
    if (!extra.isEmpty())
        paths += extra.split(QDir::listSeparator(), Qt::SkipEmptyParts);
    paths << QLibraryInfo::location(QLibraryInfo::Qml2ImportsPath);
    return paths;
}

QList<MultimediaBackendManager::MMBackendType>
MultimediaBackendManager::availableTypes(const QString &multimediaEnvironment, const QStringList &importPaths)
{
    QList<MMBackendType> available;
    if (multimediaEnvironment == QLatin1String("0"))
        return available;
    // The order matters to chooseType(), which takes the first entry when QtMultimedia is missing.
    for (MMBackendType type : {QtAV, QtMultimedia, QtGST}) {
        if (moduleInstalled(moduleFolder(type), importPaths))
            available << type;
    }
    return available;
}

MultimediaBackendManager::MMBackendType MultimediaBackendManager::chooseType(const QList<MMBackendType> &available,
                                                                             const QString &name)
{
    if (available.isEmpty())
        return Unknown;
    MMBackendType type = Unknown;
    bool known = true;
    if (name.compare(QLatin1String("auto"), Qt::CaseInsensitive) == 0)
        type = QtMultimedia;
    else if (name.compare(QLatin1String("LibVLC"), Qt::CaseInsensitive) == 0)
        type = LibVLC;
    else if (name.compare(QLatin1String("QtMultimedia"), Qt::CaseInsensitive) == 0)
        type = QtMultimedia;
    else if (name.compare(QLatin1String("QtAV"), Qt::CaseInsensitive) == 0)
        type = QtAV;
    else if (name.compare(QLatin1String("QtGST"), Qt::CaseInsensitive) == 0)
        type = QtGST;
    else
        known = false;
    // LibVLC is never in a list from availableTypes(), so asking for it ends in the fallback, as
    // does an unrecognised name, which leaves Unknown here.
    if (available.contains(type))
        return type;
    // With QtAV and QtGST installed but not QtMultimedia, "auto" gives QtAV. first() is valid
    // because an empty list returned above.
    const MMBackendType fallback = available.contains(QtMultimedia) ? QtMultimedia : available.first();
    if (known)
        qCWarning(lcMultimediaBackend, "Multimedia backend '%s' is not available, using '%s'", qUtf8Printable(name),
                  typeName(fallback));
    else
        qCWarning(lcMultimediaBackend, "Unknown multimedia backend '%s', using '%s'", qUtf8Printable(name),
                  typeName(fallback));
    return fallback;
}

MultimediaBackend *MultimediaBackendManager::getBackend()
{
    if (!m_backend) {
        // For Unknown, LibVLC and QtGST the pointer stays null, so callers must check it.
        if (m_type == QtMultimedia)
            m_backend = new QtBackend(this);
        else if (m_type == QtAV)
            m_backend = new QtAVBackend(this);
    }
    return m_backend;
}
