/*
 * Plays a document page by page, with the base class's play time as the only clock. Loading fixes
 * the time per page and sets a provisional long duration, which setPageCount replaces with the
 * real one. While the spot plays, onStateCheck derives the page from the play time and emits
 * switchToPage when it changes, so pages turn only as often as the player's state is queried.
 */
#include "player/core/pdfplayercontroller.h"

#include "player/core/playersettings.h"
#include "runtime/logger.h"

#include <QDateTime>

Q_LOGGING_CATEGORY(lcPdfPlayer, "player.controller.pdf")

namespace {
constexpr int kDefaultPdfTimeoutSeconds = 5;
constexpr int kMinimumPageMs = 5000;
} // namespace

PdfPlayerController::PdfPlayerController(int x, int y, int width, int height)
    : PlayerController(x, y, width, height)
{
    qCDebug(lcPdfPlayer, "PdfPlayer %i created.", getPlayerId());
}

PdfPlayerController::~PdfPlayerController()
{
    qCDebug(lcPdfPlayer, "PdfPlayer %i destroyed.", getPlayerId());
}

bool PdfPlayerController::acceptsSpot(const ov::psdata::SpotInstance &spot)
{
    return spot.contentKind() == ov::psdata::SpotInstance::PdfContent;
}

void PdfPlayerController::finishPlayback()
{
    stop();
}

void PdfPlayerController::onLoading()
{
    // Until the item reports the page count the spot must not end: a year,
    // held in 64 bits.
    const QDateTime now = QDateTime::currentDateTime();
    setDurationMs(now.msecsTo(now.addYears(1)));
    m_currentPage = 0;
    m_pageCount = 0;
    // The spot's seconds apply to one page here, not to the whole document.
    m_timePerPage = getCurrentSpot().duration() * 1000;
    qCDebug(lcPdfPlayer, "Loading '%s' in %s (%i) ...", qUtf8Printable(getContentUrl()), metaObject()->className(),
            getPlayerId());
    if (m_timePerPage == 0) {
        m_timePerPage = playerSettingInt(QStringLiteral("TIMEOUT_PDF"), kDefaultPdfTimeoutSeconds) * 1000;
        if (Logger::level() > 2)
            qCInfo(lcPdfPlayer, "No duration per side set for pdf, using maximum timeout (%.2f)!",
                   double(m_timePerPage) / 1000.0);
    }
    // The floor holds for the spot's own value and for the setting: 3 s gives 3000 ms and is
    // raised to 5000.
    if (m_timePerPage < kMinimumPageMs) {
        m_timePerPage = kMinimumPageMs;
        if (Logger::level() > 2)
            qCInfo(lcPdfPlayer, "Actually, use minimum timeout (%.2f)!", double(m_timePerPage) / 1000.0);
    }
    emit contentUrlChanged();
}

void PdfPlayerController::setPageCount(int pageCount)
{
    m_pageCount = pageCount;
    // Twelve pages of 5000 ms last 60000 ms; the product is formed in 64 bits.
    setDurationMs(qint64(pageCount) * m_timePerPage);
}

void PdfPlayerController::setCurrentPage(int page)
{
    // Keeps the page in step with what the item shows, so that onStateCheck does not ask for that
    // page again.
    m_currentPage = page;
}

void PdfPlayerController::lastPageReached()
{
    // Moves the end to one page time from now, so the last page gets its full time even when it
    // was reached early or late.
    setDurationMs(playtime() + m_timePerPage);
}

void PdfPlayerController::onStateCheck(int state)
{
    // The second test also keeps the division below from dividing by zero.
    if (state != m_playing || m_timePerPage <= 0)
        return;
    // Pages count from 0: 12000 ms at 5000 ms per page gives 2, the third page.
    const int page = int(playtime() / m_timePerPage);
    if (page != m_currentPage) {
        m_currentPage = page;
        emit switchToPage(page);
    }
}

void PdfPlayerController::onContentStarted()
{
    if (Logger::level() > 2)
        qCInfo(lcPdfPlayer, "Switching to pdf page 1.");
}

void PdfPlayerController::loadFinished(bool status)
{
    // A late answer, after a stop or an error, is dropped.
    if (getPlayerState() != m_loading)
        return;
    if (status && !isLoadTimedOut()) {
        emit loadDoneSignal();
        qCDebug(lcPdfPlayer, "Pdf loaded in %i ms, max. duration %.1f seconds.", int(loadElapsed()),
                double(duration()) / 1000.0);
    } else {
        setError(QStringLiteral("Loading pdf failed: ") + getContentUrl());
    }
}
