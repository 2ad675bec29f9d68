#pragma once

#include <QObject>

// The state of one download, as the download list shows it and as the file
// downloader returns it. Never renumber: the player reads the numbers.
namespace filestate {
Q_NAMESPACE

enum FileState : int {
    New = 0,
    Active = 1,
    CRCError = 2,
    Error = 3,
    Finished = 4,
    FinishedWithError = 5,
    CleanupPerformed = 6,
};
Q_ENUM_NS(FileState)

} // namespace filestate

using filestate::FileState;
