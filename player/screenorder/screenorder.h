#pragma once

#include <QByteArray>
#include <QList>
#include <QLoggingCategory>

class QScreen;

Q_DECLARE_LOGGING_CATEGORY(lcScreenTools)

// How every program numbers the box's displays: left to right, then top to
// bottom. No state: each call enumerates afresh. GUI thread only; empty
// results without an application object.
namespace ScreenTools {

QList<QScreen *> getSortedScreens();

// All screens side by side, in screen order, top-aligned, as PNG; empty
// without screens or when encoding fails.
QByteArray getScreenContent();

} // namespace ScreenTools
