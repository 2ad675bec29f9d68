#pragma once

#include "headendtypes.h"

#include <QLoggingCategory>

class DLNetClient;

Q_DECLARE_LOGGING_CATEGORY(lcUdcUtil)

// Keeps the local copy of the user-defined content (the store udc.db, read
// by the player and the web server) in step with the server.
//
// The store is the only state: its newest change times and its view-result
// ids tell the server where the copy stands, so a change set that was rolled
// back is simply offered again. All functions run on the worker thread with
// its client and that thread's connection of the store; they block it for
// their server, store, download and bus calls.
namespace UDCUtil {

// Asks for everything changed since the copy's state and applies it in one
// transaction. True only when all of it was stored and committed and the
// server took the confirmation; after a failed request, a failed store
// operation (everything is rolled back) or a refused confirmation the action
// stays unconfirmed.
bool getChangedData(DLNetClient *client);

// Completes what the copy lacks (categories and elements that view results
// refer to, media files not yet downloaded) and then tells the trigger addon,
// when there is one, that the data changed. Best effort: what fails stays
// missing until the next refresh.
void triggerRefresh(DLNetClient *client);

// Stores one category or element with its media files (each set back to not
// downloaded); an element's values take their ids from valueId, which grows
// by one per value. True when every store operation succeeded. A media file
// whose place would lead outside the media folder is left out with a
// warning.
bool applyCategory(const TNS__UdcCategory &category);
bool applyElement(const TNS__UdcElement &element, uint &valueId);

void fetchMissingCategories(DLNetClient *client);
void fetchMissingElements(DLNetClient *client);
// Downloads every media file not yet downloaded with the client's downloader
// and marks those that finished. A file already on disk stays when its
// download does not finish.
void downloadMissingMediaFiles(DLNetClient *client);

} // namespace UDCUtil
