#pragma once

#include <QObject>
#include <QRect>
#include <QString>
#include <QWindow>

#include <optional>

class QScreen;
class QWidget;

// The web-view program's state: what the command line asked for, read by its
// QML as the context property "web", and the placement of its one window on
// the chosen display. Set from main before any window exists; nothing changes
// it later. GUI thread only.
class Web : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString url READ url NOTIFY urlChanged)
    Q_PROPERTY(QRect windowDim READ windowDim CONSTANT)
    Q_PROPERTY(bool removeTitlebar READ removeTitlebar NOTIFY removeTitlebarChanged)
    Q_PROPERTY(bool transparent READ transparent NOTIFY transparentChanged)
    Q_PROPERTY(bool removeScrollbar READ removeScrollbar NOTIFY removeScrollbarChanged)

public:
    // Where a window goes: no geometry leaves the window where the window
    // system puts it; AutomaticVisibility leaves its visibility alone.
    struct Placement
    {
        std::optional<QRect> geometry;
        QWindow::Visibility visibility = QWindow::AutomaticVisibility;
    };

    // Created on first use, never deleted.
    static Web *instance();

    QString url() const { return m_url; }
    QRect windowDim() const { return m_windowDim; }
    bool removeTitlebar() const { return m_removeTitlebar; }
    bool transparent() const { return m_transparent; }
    bool removeScrollbar() const { return m_removeScrollbar; }
    int screenNr() const { return m_screenNr; }

    void setUrl(const QString &url);
    // Only 1 to the number of displays; anything else keeps the current one.
    void setScreenNr(int screenNr);
    // Only a rectangle with a width and a height above 0.
    void setWindowDim(const QRect &windowDim);
    void setRemoveTitlebar(bool remove);
    void setTransparent(bool transparent);
    void setShowScrollbar(bool show);

    // The folder "ovWeb" below the cache folder: the page's storage and disk
    // cache.
    Q_INVOKABLE QString cachePath() const;
    Q_INVOKABLE void registerWindow(QWindow *window);
    Q_INVOKABLE void registerWidget(QWidget *widget);

    // The window on the display (its geometry, none without a display): full
    // screen unless the rectangle fits inside the display, else the
    // rectangle moved to the display's corner.
    static Placement computeGeometry(const QRect &windowDim, const std::optional<QRect> &display);

signals:
    void urlChanged();
    void removeTitlebarChanged();
    void transparentChanged();
    void removeScrollbarChanged();

private:
    Web() = default;
    // The chosen display (none when the list is shorter) and the placement.
    Placement placement(QScreen **screen) const;

    QString m_url;
    int m_screenNr = 1;
    QRect m_windowDim;
    bool m_removeTitlebar = false;
    bool m_transparent = false;
    bool m_removeScrollbar = false;
};
