#pragma once

#include "player/core/playercontroller.h"

Q_DECLARE_LOGGING_CATEGORY(lcPdfPlayer) // "player.controller.pdf"

// Shows a PDF document (content kind pdf) page by page, each page for the
// spot's seconds (TIMEOUT_PDF when it has none, at least 5 s), and ends after
// the last page. The PDF item reports the page count and the pages it shows.
class PdfPlayerController : public PlayerController
{
    Q_OBJECT

public:
    explicit PdfPlayerController(int x = 0, int y = 0, int width = 0, int height = 0);
    ~PdfPlayerController() override;

    Q_INVOKABLE PlayerController::PlayerType getPlayerType() const override { return PdfPlayer; }
    bool acceptsSpot(const ov::psdata::SpotInstance &spot) override;
    void finishPlayback() override;
    int timePerPage() const { return m_timePerPage; }

signals:
    void switchToPage(int page);

public slots:
    void lastPageReached();
    void setCurrentPage(int page);
    void setPageCount(int pageCount);
    void loadFinished(bool status) override;

protected:
    void onLoading() override;
    void onContentStarted() override;
    void onStateCheck(int state) override;
    void onIdle() override {}

private:
    int m_timePerPage = 0;
    int m_currentPage = 0;
    int m_pageCount = 0;
};
