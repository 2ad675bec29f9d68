/*
 * Defines the logging categories of the player's content; each quoted name is what Qt's logging
 * filter rules match to switch output on or off.
 */
#include "content/contentlogging.h"

Q_LOGGING_CATEGORY(lcWebEngineBackend, "browser.webenginebackend", QtInfoMsg)
Q_LOGGING_CATEGORY(lcPepperFlashHelper, "misc.pepperflashhelper")
Q_LOGGING_CATEGORY(lcMultimediaBackend, "player.multimediabackend")
Q_LOGGING_CATEGORY(lcPdfPageRenderer, "player.qml.pdfpagerenderer")
Q_LOGGING_CATEGORY(lcBrowserChannel, "spot.browserchannel")
Q_LOGGING_CATEGORY(lcSpotBase, "spot.spotbase")
Q_LOGGING_CATEGORY(lcVirtualKeyboard, "virtualkeyboard")
