#pragma once

#include "player/core/iplaylistpostprocessor.h"
#include "playlist/spotinstance.h"

#include <QLoggingCategory>
#include <QString>

class HelperBinaryAddon;

Q_DECLARE_LOGGING_CATEGORY(lcSpotAuthCookies) // "file.spotauthcookiepostprocessor"

// Gives website spots that need a login their session cookies: for each
// website spot whose spot file names a cookie helper addon, runs the helper
// and stores the cookies it prints under "authcookies" in the spot instance,
// where the web player picks them up. A missing helper and unusable output
// are reported as notifications (event codes 8 and 9), which the next good
// run solves.
//
// Runs on the playlist reader's pool thread and blocks it while a helper
// runs. The helper's process is owned here, on that thread; one still
// running after the time-out is killed and reaped. Neither the helper's
// arguments (proxy password) nor its output (cookies) are ever logged.
class SpotAuthCookiePostProcessor : public IPlaylistPostProcessor
{
public:
    // False, and nothing changed, for a playlist that is not valid.
    bool process(ov::psdata::Playlist &playlist) override;
    ~SpotAuthCookiePostProcessor() override = default;

    // The helper addon of that name, loaded; null when there is none, it is
    // of another kind, or it cannot be loaded. The addons are read from the
    // manager that the program filled at start-up.
    static HelperBinaryAddon *findHelperAddon(const QString &name);

    // Test seam: how long a helper may run (30000 ms).
    static void setHelperTimeoutForTesting(int milliseconds);

private:
    void handleSpot(ov::psdata::SpotInstance &spot);
};
