/*
 * Offers QML the properties, invokable methods, slots and signals of a player controller without
 * any playback behind them. Queries answer from plain fields that the test can set, and the
 * reporting calls, setPlaytime() aside, are written as text into a list for the test to compare.
 * The signals that the class does not emit itself can be emitted by the test, to make an item
 * start, pause, seek or turn a page.
 */
#pragma once

#include "playlist/transitioninfo.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QStringList>

// Stands in for the player core's controllers as the QML items see them:
// the properties they read, the signals they listen to, and every call they
// make, recorded in order ("loadFinished true", "setDuration 2100", ...).
class FakePlayerController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString contentUrl READ contentUrl NOTIFY contentUrlChanged)
    Q_PROPERTY(bool hasAudio MEMBER m_hasAudio CONSTANT)
    Q_PROPERTY(int width READ width NOTIFY widthChanged)
    Q_PROPERTY(int height READ height NOTIFY heightChanged)
    Q_PROPERTY(QColor backgroundColor MEMBER m_backgroundColor NOTIFY backgroundChanged)

public:
    explicit FakePlayerController(int width = 400, int height = 300, QObject *parent = nullptr);

    QString contentUrl() const { return m_contentUrl; }
    int width() const { return m_width; }
    int height() const { return m_height; }

    // For the test's side only: these three setters are neither slots nor invokable, so QML cannot
    // call them.
    void setContentUrl(const QString &url);
    void setGeometry(int x, int y, int width, int height);
    void setBackground(const QColor &colour);

    // What a test sets up.
    bool stream = false;
    bool preloadable = true;
    bool video = true;
    bool playingContent = true;
    // Both an input and a result: a test can preset it, and setDuration() from QML overwrites it,
    // so getDuration() gives back the latest value.
    int duration = 0;

    // Grows in call order over the object's whole life; a test that wants only the later calls has
    // to clear it or remember its size.
    QStringList calls;
    // The calls whose text starts with prefix.
    QStringList callsStartingWith(const QString &prefix) const;

    // Answers straight from the field, with no change signal: QML sees a new value only when it
    // calls again.
    Q_INVOKABLE bool hasVideo() const { return video; }
    Q_INVOKABLE bool hasStreamLoaded() const { return stream; }
    Q_INVOKABLE bool isSpotPreloadable() const { return preloadable; }
    Q_INVOKABLE bool isPlayingContent() const { return playingContent; }
    Q_INVOKABLE int getDuration() const { return duration; }
    Q_INVOKABLE void qmlPlaybackStarted() { record(QStringLiteral("qmlPlaybackStarted")); }
    Q_INVOKABLE void setVisible(bool visible);
    Q_INVOKABLE void setDuration(int ms);
    // The PDF item's reports.
    Q_INVOKABLE void setCurrentPage(int page) { record(QStringLiteral("setCurrentPage %1").arg(page)); }
    Q_INVOKABLE void setPageCount(int count) { record(QStringLiteral("setPageCount %1").arg(count)); }
    Q_INVOKABLE void lastPageReached() { record(QStringLiteral("lastPageReached")); }

public slots:
    void stopPlayback() { record(QStringLiteral("stopPlayback")); }
    void loadFinished(bool ok) { record(QStringLiteral("loadFinished ") + (ok ? QStringLiteral("true") : QStringLiteral("false"))); }
    void setPlaytime(int ms) { m_playtime = ms; }
    void setError(const QString &text) { record(QStringLiteral("setError ") + text); }

signals:
    void called(const QString &call);
    void contentUrlChanged();
    void startPlayingContentSignal();
    void pauseSignal();
    void animOutDoneSignal();
    void visibleChanged(bool visible);
    void xChanged(int x);
    void yChanged(int y);
    void widthChanged(int width);
    void heightChanged(int height);
    void backgroundChanged();
    void causeAnimation(const TransitionInfo &transition);
    void endAnimation();
    void assureRendering(bool on);
    void assureSeeThrough(bool on);
    void doSeek(int position);
    void switchToPage(int page);

private:
    void record(const QString &call);

    QString m_contentUrl;
    bool m_hasAudio = true;
    int m_width;
    int m_height;
    int m_playtime = 0;
    QColor m_backgroundColor;
};
