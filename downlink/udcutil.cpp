/*
 * Carries server changes into the local content store in two stages, rows first and file contents
 * later. getChangedData applies a change set through applyCategory and applyElement inside one
 * transaction and confirms it to the server after the commit. The fetch functions send single
 * missing entries through the same two functions, but open no transaction. Both stages meet in the
 * isDownloaded mark: applyMediaFile clears it on an existing row, and downloadMissingMediaFiles
 * sets it once the file has arrived.
 */
#include "downlink/udcutil.h"

#include "downlink/dlnetclient.h"
#include "downlink/downlinkconfig.h"

#include "base/paths.h"
#include "bus/dbusutils.h"
#include "localdb/udcdirectory.h"
#include "localdb/udchandler.h"
#include "netclient/filedownloader.h"
#include "platform/folderpermissions.h"
#include "settings/settingkeys.h"

#include <QDBusMessage>
#include <QDir>
#include <QFileInfo>
#include <QMap>

Q_LOGGING_CATEGORY(lcUdcUtil, "util.udc")

namespace UDCUtil {

namespace {

const QString triggerService = QStringLiteral("com.orvanta.addons.UDCTrigger");

bool leadsOutside(const TNS__UdcMediaFile &file)
{
    // A null path is the answer for a place outside the folder. Name and extension are joined as
    // they stand, so the dot has to come with one of them: "clip" and ".mp4" give "clip.mp4".
    return udcdirectory::mediaFilePath(file.directory(), file.name() + file.extension()).isNull();
}

// Stores or updates one media file; either way it counts as not downloaded,
// so that the downloader looks at it again. The owner of an existing row
// stays. owner is the category id or the element's guid.
bool applyMediaFile(UdcHandler *udc, const TNS__UdcMediaFile &file, const QVariant &owner)
{
    if (leadsOutside(file)) {
        qCWarning(lcUdcUtil, "UDC: Skipping media file %d ('%s' in '%s'): it leads outside the udc folder.", file.id(),
                  qUtf8Printable(file.name() + file.extension()), qUtf8Printable(file.directory()));
        // A skipped file counts as success. A false here would make getChangedData roll back the
        // whole change set, and the server would offer the same set with the same file again.
        return true;
    }
    // The row is looked up by the file's id alone, so a file that arrives a second time updates
    // its row instead of adding another.
    if (udc->mediaFileExists(file.id())) {
        return udc->updateMediaFile(file.id(), {{QStringLiteral("Name"), file.name()},
                                                {QStringLiteral("Directory"), file.directory()},
                                                {QStringLiteral("DownloadUrl"), file.downloadUrl()},
                                                {QStringLiteral("Extension"), file.extension()},
                                                {QStringLiteral("Crc"), QString::number(file.crc())},
                                                {QStringLiteral("LastModified"), file.lastModified()},
                                                {QStringLiteral("SizeBytes"), QString::number(file.sizeBytes())},
                                                {QStringLiteral("isDownloaded"), QStringLiteral("0")}});
    }
    // The type held in the variant selects the overload: an int is a category id, anything else is
    // passed on as an element's guid text. Callers must therefore wrap a category id as a plain
    // int.
    if (owner.userType() == QMetaType::Int)
        return udc->addMediaFile(file.id(), file.name(), file.extension(), file.crc(), file.sizeBytes(),
                                 file.downloadUrl(), file.directory(), file.lastModified(), owner.toInt());
    return udc->addMediaFile(file.id(), file.name(), file.extension(), file.crc(), file.sizeBytes(),
                             file.downloadUrl(), file.directory(), file.lastModified(), owner.toString());
}

QList<qint32> toList(const QVector<int> &ids)
{
    return QList<qint32>(ids.cbegin(), ids.cend());
}

QStringList guidTexts(const QList<S1__Guid> &guids)
{
    QStringList texts;
    texts.reserve(guids.size());
    for (const S1__Guid &guid : guids)
        texts.append(guid.value());
    return texts;
}

// Creates the folder with its missing parents and opens each level below
// the udc folder to the tools' group.
void createMediaFolder(const QString &folder)
{
    // A folder that is already there is left as it is, permissions included.
    if (QFileInfo::exists(folder))
        return;
    QDir().mkpath(folder);
    // The part below the root is found by cutting off the root's length, not by comparing the
    // text, so the folder must begin with this cleaned root.
    const QString root = QDir::cleanPath(QString::fromStdString(paths::getUdcDir()));
    QString level = root;
    for (const QString &part : folder.mid(root.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        // Each round goes one level deeper: for root "/r/udc" and folder "/r/udc/a/b" the levels
        // are "/r/udc/a" and then "/r/udc/a/b". The root's own permissions are not touched.
        level += QLatin1Char('/') + part;
        SystemSpecific::makeWritableForAll(level.toStdString());
    }
}

} // namespace

bool applyCategory(const TNS__UdcCategory &category)
{
    UdcHandler *udc = UdcHandler::instance();
    if (!udc)
        return false;
    bool ok = udc->addCategory(category.id(), category.externalId(), category.name(), category.lastModified(),
                               category.parentCategoryId());
    // The call stands left of &&, so a file is still applied after an earlier one failed; with the
    // operands swapped, the first failure would skip the rest. The cast to int is what
    // applyMediaFile recognises as a category owner.
    for (const TNS__UdcMediaFile &file : category.mediaFiles().udcMediaFile())
        ok = applyMediaFile(udc, file, QVariant(int(category.id()))) && ok;
    return ok;
}

bool applyElement(const TNS__UdcElement &element, uint &valueId)
{
    UdcHandler *udc = UdcHandler::instance();
    if (!udc)
        return false;
    const QString guid = element.guid().value();
    const bool okElement = udc->addElement(guid, element.externalId(), element.name(), element.lastModified());
    // Both results are taken before they are combined, so the links are attempted even when
    // storing the element failed.
    const bool okLinks = udc->connectCategoriesWithElement(element.categoryIDs().int_(), guid);
    bool ok = okElement && okLinks;
    for (const TNS__UdcElementValue &value : element.elementValues().udcElementValue()) {
        ok = udc->addElementValue(valueId, value.name(), value.value(), guid) && ok;
        // The id moves on even when the value could not be stored. As the counter belongs to the
        // caller, ids run on across elements: starting at 10, an element with three values takes
        // 10 to 12 and the next element begins at 13.
        ++valueId;
    }
    for (const TNS__UdcMediaFile &file : element.mediaFiles().udcMediaFile())
        ok = applyMediaFile(udc, file, QVariant(guid)) && ok;
    return ok;
}

bool getChangedData(DLNetClient *client)
{
    UdcHandler *udc = UdcHandler::instance();
    if (!client || !udc)
        return false;
    // These marks are read before anything is applied, so they describe the state that the last
    // committed changes left behind.
    const QString lastViewResult = udc->getLastModifiedViewResult();
    const QString lastElement = udc->getLastModifiedElement();
    const QString lastCategory = udc->getLastModifiedCategory();
    const QList<qint32> viewResultIds = toList(udc->getExistingViewResultIDs());

    const TNS__UdcChangedData data =
            client->getUdcChangedData(viewResultIds, lastCategory, lastElement, lastViewResult);
    // An unanswered request is no empty change set: confirming it would tell
    // the server the box is up to date.
    if (client->lastCallFaulted()) {
        qCWarning(lcUdcUtil, "UDC: Could not get the changed data from the server (%s).",
                  qUtf8Printable(client->lastError()));
        return false;
    }

    // The transaction opens after the server has answered, so it is not held open during that
    // request. From here on, each way out has to end it by commit or rollback.
    if (!udc->transaction())
        return false;

    // Every entry is applied even after a failure, so that the log names all
    // that failed; the whole set is rolled back then.
    bool ok = true;
    qCDebug(lcUdcUtil, "UDC: Processing changed categories");
    // Categories, elements and view results are handled in this order, so the rows that later
    // entries link to are written before the links that come with the same set.
    for (const TNS__UdcCategory &category : data.changedCategories().udcCategory())
        ok = applyCategory(category) && ok;

    qCDebug(lcUdcUtil, "UDC: Processing changed elements");
    // Read once for the whole set and then counted on by applyElement through the reference.
    uint valueId = udc->getNextEventValueId() + 1;
    for (const TNS__UdcElement &element : data.changedElements().udcElement())
        ok = applyElement(element, valueId) && ok;

    qCDebug(lcUdcUtil, "UDC: Processing changed view results");
    const QString boxId = DownlinkConfig::instance()->getString(BOXID);
    for (const TNS__UdcViewResult &view : data.changedViewResults().udcViewResult()) {
        // The three results are kept apart and combined afterwards, so a view result that fails to
        // store still has both kinds of links attempted and logged.
        const bool added = udc->addViewResult(view.id(), view.dataSourceKey(), view.spotInstanceId(),
                                              view.pluginInstanceDisplayName(), view.pluginContainerGuid().value(),
                                              view.pluginContainerShortName(), view.lastModified(), boxId);
        const bool categories = udc->connectCategoriesWithViewResult(view.categoryIDs().int_(), view.id());
        const bool elements = udc->connectElementsWithViewResult(guidTexts(view.elementGuids().guid()), view.id());
        ok = added && categories && elements && ok;
    }

    qCDebug(lcUdcUtil, "UDC: Processing deleted view results");
    for (qint32 id : data.deletedViewResults().int_())
        ok = udc->deleteViewResult(id) && ok;

    if (!ok) {
        qCCritical(lcUdcUtil, "UDC: Rolling back changes after error(s).");
        if (!udc->rollback())
            qCCritical(lcUdcUtil, "UDC: Could not rollback changes!");
        return false;
    }
    // A failed commit can leave the transaction open on this connection, hence the explicit
    // rollback before returning.
    if (!udc->commit()) {
        qCCritical(lcUdcUtil, "UDC: Could not commit changes to local database!");
        if (!udc->rollback())
            qCCritical(lcUdcUtil, "UDC: FATAL: Could not rollback changes either!");
        return false;
    }
    // Confirmed last, because a confirmation sent before the commit could tell the server about
    // data the store then loses. If the server refuses it, the function returns false although the
    // data stays stored.
    return client->commitUdcChange(data.createDate());
}

void fetchMissingCategories(DLNetClient *client)
{
    UdcHandler *udc = UdcHandler::instance();
    if (!client || !udc)
        return;
    // Results are ignored and no transaction is opened here, so a category that fails neither
    // stops nor undoes the others.
    const QList<TNS__UdcCategory> categories = client->getUdcCategories(udc->getMissingCategoryIDs());
    for (const TNS__UdcCategory &category : categories)
        applyCategory(category);
}

void fetchMissingElements(DLNetClient *client)
{
    UdcHandler *udc = UdcHandler::instance();
    if (!client || !udc)
        return;
    const QList<TNS__UdcElement> elements = client->getUdcElements(udc->getMissingElementGUIDs());
    // One counter serves all fetched elements, as in getChangedData, so their values do not share
    // ids.
    uint valueId = udc->getNextEventValueId() + 1;
    for (const TNS__UdcElement &element : elements)
        applyElement(element, valueId);
}

void downloadMissingMediaFiles(DLNetClient *client)
{
    UdcHandler *udc = UdcHandler::instance();
    if (!client || !udc || !client->downloader())
        return;
    for (const UdcMediaFile &file : udc->getMediaFilesToDownload()) {
        // The store hands out no directory for a row that leads outside.
        const QString target = file.directory.isNull()
                ? QString()
                : udcdirectory::mediaFilePath(file.directory, file.name + file.extension);
        if (target.isNull()) {
            qCWarning(lcUdcUtil, "UDC: Not downloading media file %d ('%s'): it leads outside the udc folder.",
                      int(file.id), qUtf8Printable(file.name + file.extension));
            // The row is passed over without being marked, and the loop goes on with the next
            // file.
            continue;
        }
        // The folder has to exist before the downloader writes the target into it.
        createMediaFolder(QFileInfo(target).path());
        // The downloader replaces the target only with a complete, checked
        // file, so an earlier file stays usable when this download fails.
        const FileState result =
                client->downloader()->download(file.downloadUrl, target, static_cast<quint32>(file.crc));
        // Any other result leaves the row unmarked, so a later call finds the file in the list
        // again.
        if (result == FileState::Finished)
            udc->markMediaFileDownloaded(file.id);
        else
            qCWarning(lcUdcUtil, "Downloading MediaFile '%s' to '%s' failed with status %d",
                      qUtf8Printable(file.downloadUrl), qUtf8Printable(target), int(result));
    }
}

void triggerRefresh(DLNetClient *client)
{
    // Fetched categories and elements can bring media file rows of their own, so the downloads
    // come after both and include them in the same pass.
    fetchMissingCategories(client);
    fetchMissingElements(client);
    downloadMissingMediaFiles(client);

    // Sent last, so that the addon reloads data that is already in place. The call waits for a
    // reply; an error reply, such as when no such service is on the bus, is passed over silently.
    const QDBusMessage reply = DBusUtils::sessionBus().call(
            QDBusMessage::createMethodCall(triggerService, QStringLiteral("/"), triggerService, QStringLiteral("Refresh")));
    if (reply.type() == QDBusMessage::ReplyMessage)
        qCDebug(lcUdcUtil, "TRIGGERED @ %s via dbus", qUtf8Printable(triggerService));
}

} // namespace UDCUtil
