#pragma once

#include <QString>

#include <sys/types.h>

// Gives a store's file or folder to the tools' group with the given mode
// (files 0660, folders 02770): every tool may use it, whatever user it runs
// as, and nobody else may read it; the stores hold the proxy passwords.
// Changing the group fails for a user outside it, and the mode for anyone
// but the owner; the item then keeps what it has, which on a box is already
// right. False when the mode could not be set.
bool setToolsGroupMode(const QString &path, mode_t mode);
