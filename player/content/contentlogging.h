#pragma once

#include <QLoggingCategory>

// The logging categories of the player's content, one per component.
Q_DECLARE_LOGGING_CATEGORY(lcWebEngineBackend)   // "browser.webenginebackend", debug off by default
Q_DECLARE_LOGGING_CATEGORY(lcPepperFlashHelper)  // "misc.pepperflashhelper"
Q_DECLARE_LOGGING_CATEGORY(lcMultimediaBackend)  // "player.multimediabackend"
Q_DECLARE_LOGGING_CATEGORY(lcPdfPageRenderer)    // "player.qml.pdfpagerenderer"
Q_DECLARE_LOGGING_CATEGORY(lcBrowserChannel)     // "spot.browserchannel"
Q_DECLARE_LOGGING_CATEGORY(lcSpotBase)           // "spot.spotbase": what web spots log
Q_DECLARE_LOGGING_CATEGORY(lcVirtualKeyboard)    // "virtualkeyboard"
