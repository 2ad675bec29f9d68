#pragma once

// The server's action codes. Download tasks carry the code of the action
// that asked for them as their type.
enum ActionType : int {
    UdcChanged = 1,
    ConfigurationSettings = 2,
    Screenshot = 4,
    Reboot = 5,
    Cleanup = 6,
    Playlists = 7,
    ContentFiles = 8,
    DataFiles = 9,
    ImporterFiles = 10,
    ForceStatus = 11,
    BoxIdChange = 13,
    ThumbnailFiles = 14,
    ScreenConfigs = 15,
};
