#pragma once

#include <QMetaType>

// The state of one update, carried by queued signals between the updater's
// threads and stored in its update database.
enum update_state_t {
    UPDATE_AVAILABLE = 0,
    UPDATE_DOWNLOADED = 1,
    UPDATE_INSTALLING = 2,
    UPDATE_SUCCESS = 3,
    UPDATE_FAILED = 4,
};

Q_DECLARE_METATYPE(update_state_t)

// Registers the type for queued connections; safe to call more than once.
void registerUpdateStateType();
