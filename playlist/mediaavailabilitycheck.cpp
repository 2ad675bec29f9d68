/*
 * Counts the files a spot needs that are not found on disk. The count starts with the content
 * file; a switch on the spot type then adds files named by the parameter string or derived from
 * the content file name, and on request the composer XML or control JSON is opened to count the
 * files named inside it. The verbose flag changes the messages, not the count. The one state kept
 * between calls is the set of spots already warned about, guarded by a mutex and emptied when a
 * new playlist load starts.
 */
#include "playlist/mediaavailabilitycheck.h"

#include "base/paths.h"
#include "playlist/contentpath.h"
#include "playlist/spotinstance.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QUrlQuery>
#include <QXmlStreamReader>

namespace ov::psdata {

// Takes the messages about what a composer file or control JSON contains; those about the spot's
// own files go to lcSpotInstance.
Q_LOGGING_CATEGORY(lcMediaAvailabilityChecker, "playback.data.mediavailabilitychecker")

namespace {

QString dir(const std::string &path) { return QString::fromStdString(path); }

// UTF-8 bytes for the %s of a log call. A pointer taken from the temporary is valid only to the
// end of that statement, so functions that log a name repeatedly keep the array in a local.
QByteArray text(const QString &s) { return s.toUtf8(); }

// Spots of a type without a check are warned about once per spot and load.
struct UnimplementedWarnings
{
    QMutex mutex;
    QSet<QString> warned;
};

// The function-local static is built on first use, which C++ makes safe even when several threads
// get here at once.
UnimplementedWarnings &unimplementedWarnings()
{
    static UnimplementedWarnings warnings;
    return warnings;
}

void warnUnimplemented(const SpotInstance &spot)
{
    // The name goes in last: arg() would otherwise take a "%5" inside the name for a place marker
    // still to be filled.
    const QString key = QStringLiteral("%1/%2/%3/%4/%5")
                            .arg(spot.programSchemaId())
                            .arg(spot.blockId())
                            .arg(spot.blockInstanceId())
                            .arg(spot.spotInstanceId())
                            .arg(spot.spotName());
    UnimplementedWarnings &warnings = unimplementedWarnings();
    {
        // One lock covers both the test and the insert, so two threads checking the same spot give
        // one warning. It is released before the message is written, so no log handler runs while
        // it is held.
        QMutexLocker lock(&warnings.mutex);
        if (warnings.warned.contains(key))
            return;
        warnings.warned.insert(key);
    }
    qCWarning(lcSpotInstance, "Data-available-check not implemented for spot %s", text(spot.spotName()).constData());
}

// Opens a content file named by a spot, only inside the media folder.
// Logs the spot's "cannot be opened" message on failure.
bool openContentFile(QFile &file, const QString &name, const QByteArray &spotName, const QByteArray &path)
{
    const QString resolved = ContentPath::resolve(dir(paths::getMediaBaseDir()), name);
    file.setFileName(resolved);
    // An empty resolved path fails here before open() is tried. The message is critical and is
    // written without verbose too; path serves only that message.
    if (resolved.isEmpty() || !file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qCCritical(lcMediaAvailabilityChecker, "Spot '%s': File '%s' cannot be opened.", spotName.constData(),
                   path.constData());
        return false;
    }
    return true;
}

// Tests one named file of a spot; returns 1 when it is missing.
int checkNamedFile(const QString &spotName, const QString &base, const char *kind, const QString &name,
                   bool verbose)
{
    // The result is a number, not a flag, so that callers can add it straight to their count.
    if (ContentPath::exists(base, name)) {
        if (verbose)
            qCDebug(lcSpotInstance, "Available: Spot '%s': %s '%s'", text(spotName).constData(), kind,
                    text(name).constData());
        return 0;
    }
    if (verbose)
        qCInfo(lcSpotInstance, "MISSING: Spot '%s': %s '%s'", text(spotName).constData(), kind,
               text(name).constData());
    return 1;
}

// The parameter item of the spot under the media base. Returns the number
// missing and the item's value, and whether the file is there.
int checkItem(const SpotInstance &spot, const QString &itemName, bool verbose, QString *value)
{
    *value = QUrlQuery(spot.parameterString()).queryItemValue(itemName);
    // queryItemValue() gives an empty string for an absent item and for one without a value, so
    // both count as one missing entry. No file lookup follows, as there is no name to look up.
    if (value->isEmpty()) {
        qCCritical(lcSpotInstance, "MISSING: Spot '%s': %s entry", text(spot.spotName()).constData(),
                   text(itemName).constData());
        return 1;
    }
    // The temporary holding the item name lives until the call returns, so the kind pointer stays
    // valid inside checkNamedFile().
    return checkNamedFile(spot.spotName(), dir(paths::getMediaBaseDir()), text(itemName).constData(), *value,
                          verbose);
}

// The types whose content file name is looked up in the media base folder. Trigger is left out
// because its file lies in the playlist folder under a changed name; a type not listed here has no
// content file to miss.
bool needsContentFile(int type)
{
    switch (type) {
    case SpotInstance::Default:
    case SpotInstance::Composer:
    case SpotInstance::Audio:
    case SpotInstance::Zip:
    case SpotInstance::WebsiteSpot:
    case SpotInstance::HtmlComposerSpot:
    case SpotInstance::WizardSpot:
    case SpotInstance::QML:
        return true;
    default:
        return false;
    }
}

int checkWizardItems(const SpotInstance &spot, bool verbose, bool checkContent)
{
    QString value;
    int missing = checkItem(spot, QStringLiteral("spotDataPath"), verbose, &value);
    // The control JSON is opened only when it was found, so a missing one counts once and not a
    // second time for failing to open.
    if (missing == 0 && checkContent)
        missing += checkAscSpotContent(spot.spotName(), value, verbose);
    return missing;
}

// One list of an asc control JSON ("MediaList" or "FontList").
struct AscList
{
    // The key of the list inside the JSON's "Content" object.
    const char *member;
    const char *entryKind;   // "media" or "font", in the entry messages
    const char *fileKind;    // "media file" or "font file", in the file messages
    // The folder in which the list's names are looked up.
    QString base;
    QString suffix;          // appended to each FileName
};

// Returns how many files of one list are missing. Only a well-formed entry whose file is not found
// counts; a list that is absent or no array gives 0, and malformed entries are skipped.
int checkAscList(const QJsonObject &content, const AscList &list, const QByteArray &spotName,
                 const QByteArray &path, bool verbose)
{
    // An absent key gives an undefined value, which is no array either, so both cases take the
    // same branch.
    const QJsonValue value = content.value(QLatin1String(list.member));
    if (!value.isArray()) {
        if (verbose)
            qCDebug(lcMediaAvailabilityChecker, "Info: Spot '%s': Json file '%s' does not contain a valid '%s' array.",
                    spotName.constData(), path.constData(), list.member);
        return 0;
    }
    if (verbose)
        qCDebug(lcMediaAvailabilityChecker, "Info: Spot '%s': Json file '%s' contains a '%s' array.",
                spotName.constData(), path.constData(), list.member);

    int missing = 0;
    const QJsonArray entries = value.toArray();
    for (const QJsonValue &entry : entries) {
        if (!entry.isObject()) {
            if (verbose)
                qCInfo(lcMediaAvailabilityChecker, "Spot '%s': A %s list entry of json file '%s' is not an object.",
                       spotName.constData(), list.entryKind, path.constData());
            continue;
        }
        const QJsonValue fileName = entry.toObject().value(QLatin1String("FileName"));
        if (!fileName.isString()) {
            if (verbose)
                qCInfo(lcMediaAvailabilityChecker,
                       "Spot '%s': A %s list entry of json file '%s' does not have a 'FileName' attribute.",
                       spotName.constData(), list.entryKind, path.constData());
            continue;
        }
        // With the suffix "/style.css" a FileName of "abc" is looked up as "abc/style.css"; an
        // empty suffix leaves the name as it is.
        const QString name = fileName.toString() + list.suffix;
        // The joined path is only for the messages. The lookup takes folder and name separately.
        const QByteArray fullPath = text(list.base + name);
        if (ContentPath::exists(list.base, name)) {
            if (verbose)
                qCDebug(lcMediaAvailabilityChecker, "Available: Spot '%s': ASC spot %s '%s'", spotName.constData(),
                        list.fileKind, fullPath.constData());
        } else {
            if (verbose)
                qCInfo(lcMediaAvailabilityChecker, "MISSING: Spot '%s': ASC spot %s '%s'", spotName.constData(),
                       list.fileKind, fullPath.constData());
            ++missing;
        }
    }
    return missing;
}

} // namespace

void startMediaCheckLoad()
{
    UnimplementedWarnings &warnings = unimplementedWarnings();
    // The same mutex as in warnUnimplemented(), so a load may start while other threads are still
    // checking spots.
    QMutexLocker lock(&warnings.mutex);
    warnings.warned.clear();
}

bool isContentFileMissing(const SpotInstance &spot, bool verbose)
{
    // The type is tested first, so spots without a content file cost no file access.
    if (!needsContentFile(spot.spotType()))
        return false;
    // The names are converted only for a message that is written.
    if (ContentPath::exists(dir(paths::getMediaBaseDir()), spot.contentFileName())) {
        if (verbose)
            qCDebug(lcSpotInstance, "Available: Spot '%s': Content file '%s'", text(spot.spotName()).constData(),
                    text(spot.contentFileName()).constData());
        return false;
    }
    if (verbose)
        qCInfo(lcSpotInstance, "MISSING: Spot '%s': Content file '%s'", text(spot.spotName()).constData(),
               text(spot.contentFileName()).constData());
    return true;
}

// Adds up independent tests, so one spot can count several files: an HtmlComposerSpot lacking its
// content file, its "site" and its "spotDataPath" gives 3.
int checkMediaAvailability(const SpotInstance &spot, bool verbose, bool checkContent)
{
    int count = isContentFileMissing(spot, verbose) ? 1 : 0;
    QString value;

    switch (spot.spotType()) {
    case SpotInstance::Composer:
        // As with the control JSON, the composer file is read only once it is known to exist, so
        // its absence adds exactly 1.
        if (checkItem(spot, QStringLiteral("sourcefile"), verbose, &value) > 0)
            ++count;
        else if (checkContent)
            count += checkComposerSpotContent(spot.spotName(), value, verbose);
        break;
    case SpotInstance::Trigger: {
        QString name = spot.contentFileName();
        // The trigger's file is found by changing the name, in any letter case: "12.Trigger" is
        // looked up as "12.xml".
        name.replace(QLatin1String("trigger"), QLatin1String("xml"), Qt::CaseInsensitive);
        count += checkNamedFile(spot.spotName(), dir(paths::getPlaylistDir()), "trigger", name, verbose);
        break;
    }
    case SpotInstance::Zip:
        // This comes on top of the content file tested above, so a Zip spot can count 2. A content
        // file named "ab.zip" needs "ab.zip/index.html" in the zip spots folder.
        count += checkNamedFile(spot.spotName(), dir(paths::getZipSpotsDir()), "index file",
                                spot.contentFileName() + QStringLiteral("/index.html"), verbose);
        break;
    case SpotInstance::HtmlComposerSpot:
        count += checkItem(spot, QStringLiteral("site"), verbose, &value);
        count += checkWizardItems(spot, verbose, checkContent);
        break;
    case SpotInstance::WizardSpot:
        count += checkWizardItems(spot, verbose, checkContent);
        break;
    // These types need nothing beyond the content file test above. They are listed so that they do
    // not reach the warning below.
    case SpotInstance::Default:
    case SpotInstance::Url:
    case SpotInstance::Audio:
    case SpotInstance::Stream:
    case SpotInstance::WebsiteSpot:
    case SpotInstance::QML:
    case SpotInstance::HubPlugin:
        break;
    default:
        // Adds nothing to the count: a type that gets here has no content file either, so its spot
        // is reported with 0 missing.
        warnUnimplemented(spot);
        break;
    }

    if (count > 0 && verbose)
        qCInfo(lcSpotInstance, "%d file(s) for spot %s are missing", count, text(spot.spotName()).constData());
    return count;
}

// Goes down from the document to its "Content" object and from there to the main media and the two
// lists. A failure on the way down returns 1 for the whole file, since the names inside cannot be
// reached.
int checkAscSpotContent(const QString &spotName, const QString &controlFile, bool verbose)
{
    const QByteArray name = text(spotName);
    const QByteArray path = text(dir(paths::getMediaBaseDir()) + controlFile);
    if (verbose)
        qCDebug(lcMediaAvailabilityChecker, "Info: Spot '%s': Checking content of asc spot control json '%s'",
                name.constData(), path.constData());

    QFile file;
    if (!openContentFile(file, controlFile, name, path))
        return 1;

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        qCCritical(lcMediaAvailabilityChecker, "Spot '%s': File '%s' is not a valid json file.", name.constData(),
                   path.constData());
        return 1;
    }
    // An array at the top is valid JSON and passes the parser, but it can hold no "Content"
    // member.
    if (!document.isObject()) {
        qCCritical(lcMediaAvailabilityChecker, "Spot '%s': Json content in '%s' is not a valid json object.",
                   name.constData(), path.constData());
        return 1;
    }
    const QJsonValue contentValue = document.object().value(QLatin1String("Content"));
    if (!contentValue.isObject()) {
        qCCritical(lcMediaAvailabilityChecker, "Spot '%s': Json file '%s' does not contain a valid 'Content' object.",
                   name.constData(), path.constData());
        return 1;
    }
    const QJsonObject content = contentValue.toObject();

    int missing = 0;
    const QString zipMedia = dir(paths::getZipMediaDir());
    const QJsonValue mainMedia = content.value(QLatin1String("MainMedia"));
    // A control file without main media is accepted and its lists are still checked. Main media
    // without a FileName string, however, ends the check with 1 before the lists are looked at.
    if (!mainMedia.isObject()) {
        if (verbose)
            qCDebug(lcMediaAvailabilityChecker,
                    "Info: Spot '%s': Json file '%s' does not contain 'MainMedia' object. (Html composer)",
                    name.constData(), path.constData());
    } else {
        if (verbose)
            qCDebug(lcMediaAvailabilityChecker, "Info: Spot '%s': Json file '%s' contains a 'MainMedia' object.",
                    name.constData(), path.constData());
        const QJsonValue fileName = mainMedia.toObject().value(QLatin1String("FileName"));
        if (!fileName.isString()) {
            qCCritical(lcMediaAvailabilityChecker,
                       "Spot '%s': Main media of json file '%s' does not contain a valid 'FileName' string.",
                       name.constData(), path.constData());
            return 1;
        }
        // The main media is a folder with a start page: the FileName "clock" needs
        // "clock/index.html" in the zip media folder.
        const QString mainName = fileName.toString() + QStringLiteral("/index.html");
        const QByteArray mainPath = text(zipMedia + mainName);
        if (ContentPath::exists(zipMedia, mainName)) {
            if (verbose)
                qCDebug(lcMediaAvailabilityChecker, "Available: Spot '%s': ASC spot main media file '%s'",
                        name.constData(), mainPath.constData());
        } else {
            if (verbose)
                qCInfo(lcMediaAvailabilityChecker, "MISSING: Spot '%s': ASC spot main media file '%s'",
                       name.constData(), mainPath.constData());
            missing = 1;
        }
    }

    // The two lists use different folders: media files lie in the spot content folder, fonts in
    // the zip media folder. One missing main file, two media files and one font add up to 4.
    missing += checkAscList(content, {"MediaList", "media", "media file", dir(paths::getSpotContentDir()), QString()},
                            name, path, verbose);
    missing += checkAscList(content, {"FontList", "font", "font file", zipMedia, QStringLiteral("/style.css")}, name,
                            path, verbose);
    return missing;
}

int checkComposerSpotContent(const QString &spotName, const QString &composerFile, bool verbose)
{
    const QByteArray name = text(spotName);
    const QByteArray path = text(dir(paths::getMediaBaseDir()) + composerFile);
    if (verbose)
        qCDebug(lcMediaAvailabilityChecker, "Info: Spot '%s': Checking content of composer spot '%s'",
                name.constData(), path.constData());

    QFile file;
    if (!openContentFile(file, composerFile, name, path))
        return 1;

    const QString mediaDir = dir(paths::getMediaDir());
    int missing = 0;
    QXmlStreamReader reader(&file);
    // atEnd() also turns true after a parse error, so a broken file ends the loop; names counted
    // before the error stay counted.
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        // The attribute is taken from every element, whatever its name. Elements without it, or
        // with only white space in it, are passed over.
        const QString value = reader.attributes().value(QLatin1String("file")).toString().trimmed();
        if (value.isEmpty())
            continue;
        if (ContentPath::exists(mediaDir, value)) {
            if (verbose)
                qCDebug(lcMediaAvailabilityChecker, "Available: Spot '%s': Composer spot content file '%s'",
                        name.constData(), text(value).constData());
        } else {
            qCInfo(lcMediaAvailabilityChecker, "MISSING: Spot '%s': Composer spot content file '%s'",
                   name.constData(), text(value).constData());
            // Counts references, not distinct files: two elements naming the same missing file
            // give 2.
            ++missing;
        }
    }
    if (reader.hasError())
        qCCritical(lcMediaAvailabilityChecker, "Spot '%s': Error reading file: %s", name.constData(),
                   text(reader.errorString()).constData());
    return missing;
}

} // namespace ov::psdata

// The spot's own media checks live here, beside the rules they apply.
namespace ov::psdata {

qint32 SpotInstance::checkMediaAvailability(bool verbose, bool checkContent) const
{
    // The qualified name is needed: inside the class the plain name finds this member, which hides
    // the free function.
    return ov::psdata::checkMediaAvailability(*this, verbose, checkContent);
}

bool SpotInstance::isMediaAvailable() const
{
    // Leaves out content checking, so a composer file or control JSON only has to exist for the
    // spot to pass.
    return ov::psdata::checkMediaAvailability(*this, false, false) == 0;
}

bool SpotInstance::isContentFileMissing(bool verbose) const
{
    return ov::psdata::isContentFileMissing(*this, verbose);
}

} // namespace ov::psdata
