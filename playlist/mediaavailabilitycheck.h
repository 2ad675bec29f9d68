#pragma once

#include <QLoggingCategory>
#include <QString>

namespace ov::psdata {

Q_DECLARE_LOGGING_CATEGORY(lcMediaAvailabilityChecker)

class SpotInstance;

// The media availability check: how many of the files a spot needs are
// missing under the data root. It only reads the file system (stat, and with
// content checking the composer file or control JSON), takes no lock and may
// run on any thread. Every name from a playlist is looked up only inside its
// folder; a name that would leave it counts as missing.

// The content-file test alone; false for spot types without a content file.
bool isContentFileMissing(const SpotInstance &spot, bool verbose);
// The number of missing items of the spot. Without verbose only critical
// messages and the "not implemented" warning are written; without
// checkContent the composer file and the control JSON are only stat'ed.
int checkMediaAvailability(const SpotInstance &spot, bool verbose, bool checkContent);

// The files named by an asc spot control JSON (controlFile under the media
// base): the number missing, or 1 when the file cannot be used.
int checkAscSpotContent(const QString &spotName, const QString &controlFile, bool verbose);
// The files named by "file" attributes of a composer spot file (under the
// media base), looked up in the media folder: the number missing, or 1 when
// it cannot be opened.
int checkComposerSpotContent(const QString &spotName, const QString &composerFile, bool verbose);

// Starts a new playlist load: spot types without a check are warned about
// once per spot until the next load, not on every call. Thread-safe.
void startMediaCheckLoad();

} // namespace ov::psdata
