#pragma once

#include <QString>

// The operating-system user's password. No program of the box can change
// it: the request goes to the watchdog's password manager, which does not
// exist, so it always fails.
namespace UserPasswordHelper {

bool setUserPassword(const QString &password);

} // namespace UserPasswordHelper
