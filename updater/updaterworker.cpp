#include "updater/updaterworker.h"

#include "base/paths.h"
#include "base/version.h"
#include "runtime/logger.h"
#include "runtime/osinfo.h"

#include <QJsonDocument>
#include <QJsonParseError>

Q_LOGGING_CATEGORY(lcUpdaterWorker, "updater.updaterworker")

namespace {

const QString manifestName = QStringLiteral("manifest.json");

QString key(const char *text)
{
    return QString::fromLatin1(text);
}

} // namespace

UpdaterWorker::UpdaterWorker(int updateId, const QString &packagePath, int sourceKind)
    : m_packagePath(packagePath)
    , m_sourceKind(sourceKind)
    , m_updateId(updateId)
{
    registerUpdateStateType();
}

UpdaterWorker::~UpdaterWorker() = default;

void UpdaterWorker::setProgress()
{
}

void UpdaterWorker::message(int level, const QString &text)
{
    Logger::logQString(level, text, false);
}

void UpdaterWorker::err(const QString &errMsg, bool abortUpdate)
{
    message(0, errMsg);
    if (!abortUpdate || m_bootstrapped)
        return;
    qCDebug(lcUpdaterWorker) << m_elements;
    qCDebug(lcUpdaterWorker).noquote() << QStringLiteral("Update failed: ") + errMsg;
    m_failed = true;
    emit updateState(m_updateId, UPDATE_FAILED, errMsg);
}

bool UpdaterWorker::parseManifest(const QByteArray &manifest)
{
    if (manifest.isEmpty()) {
        err(QStringLiteral("Got an empty manifest while reading."), true);
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(manifest, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        err(QStringLiteral("%1 does not contain valid json data").arg(manifestName), true);
        return false;
    }
    const QJsonObject package = document.object();
    static const struct
    {
        const char *key;
        const char *text;
    } required[] = {
        {"Architecture", "%1 does not define a required architecture field (%2), invalid json data"},
        {"Platform", "%1 does not define a required platform field (%2), invalid json data"},
        {"Guid", "%1 does not define a required package GUID field (%2), invalid json data"},
        {"Edition", "%1 does not define a required edition field (%2), invalid json data"},
    };
    for (const auto &entry : required) {
        if (!package.contains(key(entry.key))) {
            err(QString::fromLatin1(entry.text).arg(manifestName, key(entry.key)), true);
            return false;
        }
    }

    bool faulty = false;
    const OsInfo *os = OsInfo::instance();
    const QString architecture = package.value(QStringLiteral("Architecture")).toString();
    if (architecture != QLatin1String("Any") && architecture != QLatin1String("any")
        && !os->isArchitectureCompatible(architecture)) {
        err(QStringLiteral("Architecture check: %1 doesn't match %2.").arg(architecture, os->architectureName()),
            true);
        faulty = true;
    }
    const QString platform = package.value(QStringLiteral("Platform")).toString();
    if (platform != QLatin1String("Any") && platform != QLatin1String("any")
        && !os->isOperatingSystemCompatible(platform)) {
        err(QStringLiteral("Platform check: %1 doesn't match %2.").arg(platform, os->operatingSystemName()), true);
        faulty = true;
    }
    const QString edition = package.value(QStringLiteral("Edition")).toString();
    if (edition != QLatin1String(ov::editionGuid)) {
        err(QStringLiteral("Edition check: %1 doesn't match %2.").arg(edition, QLatin1String(ov::editionGuid)),
            true);
        faulty = true;
    }
    if (!package.contains(QStringLiteral("Packages"))) {
        err(QStringLiteral("%1 does not contain a '%2' array, invalid json data")
                .arg(manifestName, QStringLiteral("Packages")),
            true);
        faulty = true;
    }
    if (faulty) {
        err(QStringLiteral("Could not apply update due to unresolved issues."), true);
        return false;
    }

    m_elements = QJsonArray();
    m_bootstrapperElement = QJsonObject();
    const QJsonArray packages = package.value(QStringLiteral("Packages")).toArray();
    for (const QJsonValue &value : packages) {
        const QJsonObject element = value.toObject();
        if (!element.contains(QStringLiteral("Type")))
            continue;
        const QString type = element.value(QStringLiteral("Type")).toString();
        if (type == QLatin1String("Bootstrapper")) {
            if (!element.contains(QStringLiteral("Program")) || !element.contains(QStringLiteral("Args"))) {
                err(QStringLiteral("Bootstrapper type without required properties found"), true);
                return false;
            }
            m_bootstrapperElement = element;
        } else if (type == QLatin1String("Framework")) {
            m_elements.prepend(element);
        } else {
            m_elements.append(element);
        }
    }
    return true;
}

bool UpdaterWorker::isPlainComponent(const QString &value)
{
    return !value.isEmpty() && value != QLatin1String(".") && value != QLatin1String("..")
           && !value.contains(QLatin1Char('/')) && !value.contains(QChar(0));
}

bool UpdaterWorker::checkPathValue(const QJsonObject &element, const QString &name)
{
    const QJsonValue value = element.value(name);
    QStringList texts;
    if (value.isArray()) {
        for (const QJsonValue &entry : value.toArray())
            texts.append(entry.toString());
    } else {
        texts.append(value.toString());
    }
    for (const QString &text : qAsConst(texts)) {
        if (!isPlainComponent(text)) {
            err(QStringLiteral("Invalid value in '%1' entry of '%2': %3").arg(name, m_currentElementName, text), true);
            return false;
        }
    }
    return true;
}

bool UpdaterWorker::checkElement(const QJsonObject &element)
{
    const QString missing = QStringLiteral("The '%1' entry is not present in the manifest file for '%2'");
    if (!element.contains(QStringLiteral("Name"))) {
        err(QStringLiteral("The '%1' entry is not present in the current manifest file").arg(QStringLiteral("Name")),
            true);
        return false;
    }
    m_currentElementName = element.value(QStringLiteral("Name")).toString();
    for (const char *required : {"Version", "Type"}) {
        if (!element.contains(key(required))) {
            err(missing.arg(key(required), m_currentElementName), true);
            return false;
        }
    }
    const QString type = element.value(QStringLiteral("Type")).toString();
    const bool cleanup = type == QLatin1String("Cleanup");
    if (!cleanup && !element.contains(QStringLiteral("Content"))) {
        err(missing.arg(QStringLiteral("Content"), m_currentElementName), true);
        return false;
    }
    if (type == QLatin1String("Addon")) {
        if (!element.contains(QStringLiteral("RequiresTool"))) {
            err(QStringLiteral("The '%1' entry is not present in the manifest file for '%2', which is required for "
                               "a addon type")
                    .arg(QStringLiteral("RequiresTool"), m_currentElementName),
                true);
            return false;
        }
    } else if (type == QLatin1String("Tools")) {
        m_toolsVersion = element.value(QStringLiteral("Version")).toString();
        if (!element.contains(QStringLiteral("Services")) && !element.contains(QStringLiteral("UserServices"))) {
            err(QStringLiteral("Neither the '%1' nor the '%2' entry is present in the manifest file for '%3', which "
                               "is required for a tool type")
                    .arg(QStringLiteral("Services"), QStringLiteral("UserServices"), m_currentElementName),
                true);
            return false;
        }
    } else if (type == QLatin1String("ExtraTools")) {
        if (!element.contains(QStringLiteral("Services")) && !element.contains(QStringLiteral("BinaryPaths"))) {
            err(QStringLiteral("Neither the '%1' nor the '%2' entry is present in the manifest file for '%3', which "
                               "is required for the extra tool type")
                    .arg(QStringLiteral("Services"), QStringLiteral("BinaryPaths"), m_currentElementName),
                true);
            return false;
        }
    } else if (cleanup) {
        if (!element.contains(QStringLiteral("OriginalType"))) {
            err(missing.arg(QStringLiteral("OriginalType"), m_currentElementName), true);
            return false;
        }
        if (element.value(QStringLiteral("OriginalType")).toString() == QLatin1String("Addon")) {
            if (!element.contains(QStringLiteral("RequiresTool"))) {
                err(QStringLiteral("The '%1' entry is not present in the manifest file for '%2', which is required "
                                   "for a addon-cleanup type")
                        .arg(QStringLiteral("RequiresTool"), m_currentElementName),
                    true);
                return false;
            }
            if (!element.contains(QStringLiteral("Content"))) {
                err(missing.arg(QStringLiteral("Content"), m_currentElementName), true);
                return false;
            }
        }
    }

    // Values that become folder or file names stay one component each.
    const QString version = element.value(QStringLiteral("Version")).toString();
    const bool versionIsWord = cleanup && (version == QLatin1String("All") || version == QLatin1String("Current"));
    if (!versionIsWord && !checkPathValue(element, QStringLiteral("Version")))
        return false;
    for (const char *name : {"Content", "RequiresTool", "Check", "Services", "UserServices", "Shortcuts"}) {
        if (element.contains(key(name)) && !checkPathValue(element, key(name)))
            return false;
    }
    return true;
}

int UpdaterWorker::conflictMode(const QJsonObject &element)
{
    const int typeDefault = element.value(QStringLiteral("Type")).toString() == QLatin1String("Bootstrapper") ? 2 : 0;
    if (!element.contains(QStringLiteral("OnConflict")))
        return typeDefault;
    const QString value = element.value(QStringLiteral("OnConflict")).toString();
    if (value == QLatin1String("Ignore"))
        return 0;
    if (value == QLatin1String("Overwrite"))
        return 1;
    if (value == QLatin1String("CleanOverwrite"))
        return 2;
    message(2, QStringLiteral("Unknown value in '%1' column: %2").arg(QStringLiteral("OnConflict"), value));
    return typeDefault;
}

QString UpdaterWorker::baseDirectoryForType(const QString &type)
{
    if (type == QLatin1String("Framework"))
        return QString::fromStdString(paths::getFrameworksDir());
    if (type == QLatin1String("Tools"))
        return QString::fromStdString(paths::getToolsDir());
    if (type == QLatin1String("ExtraTools"))
        return QString::fromStdString(paths::getExtraToolsDir());
    if (type == QLatin1String("Addon"))
        return QString::fromStdString(paths::getAddonsDir());
    if (type == QLatin1String("Script"))
        return QString::fromStdString(paths::getTmpDir());
    if (type == QLatin1String("Bootstrapper"))
        return QString::fromStdString(paths::getTmpDir()) + QStringLiteral("bootstrap/");
    if (type == QLatin1String("Cleanup"))
        return QString();
    message(2, QStringLiteral("No mapping for type '%1'. Extracting to tmp folder.").arg(type));
    return QString::fromStdString(paths::getTmpDir());
}
