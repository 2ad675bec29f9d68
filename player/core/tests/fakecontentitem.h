#pragma once

#include "player/core/playercontroller.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QVariant>
#include <QtTest>

#include <memory>

// A content item in QML that answers a controller's contract the way the
// window's items do, with timings the test chooses: it "loads" each new
// content URL after loadDelay ms and reports loadResult (and, for a PDF,
// pageCount first), reports a media length when reportedDuration is set,
// and records the commands it was given (play, pause, seek, pages).
class FakeContentItem
{
public:
    FakeContentItem(QQmlEngine &engine, PlayerController *player, int loadDelay = 10, bool loadResult = true)
    {
        QQmlEngine::setObjectOwnership(player, QQmlEngine::CppOwnership);
        QQmlComponent component(&engine);
        component.setData(source(), QUrl(QStringLiteral("qrc:/FakeContentItem.qml")));
        if (component.isError())
            qFatal("fake content item: %s", qPrintable(component.errorString()));
        m_item.reset(component.create());
        if (!m_item)
            qFatal("fake content item: %s", qPrintable(component.errorString()));
        set("loadDelay", loadDelay);
        set("loadResult", loadResult);
        set("player", QVariant::fromValue<QObject *>(player));
    }

    void set(const char *name, const QVariant &value) { m_item->setProperty(name, value); }
    QStringList events() const { return m_item->property("events").toStringList(); }
    QObject *object() const { return m_item.get(); }

private:
    static QByteArray source()
    {
        return QByteArrayLiteral(R"(
import QtQml 2.15
QtObject {
    id: item
    property QtObject player
    property int loadDelay: 10
    property bool loadResult: true
    property int pageCount: 0
    property int reportedDuration: -1
    property var events: []
    function note(text) { var list = events; list.push(text); events = list }
    property Timer loadTimer: Timer {
        interval: item.loadDelay
        onTriggered: {
            if (item.pageCount > 0)
                item.player.setPageCount(item.pageCount)
            if (item.reportedDuration >= 0)
                item.player.setDuration(item.reportedDuration)
            item.note("loaded " + item.player.contentUrl)
            item.player.loadFinished(item.loadResult)
        }
    }
    property Connections playerConnections: Connections {
        target: item.player
        ignoreUnknownSignals: true
        function onContentUrlChanged() { if (item.player.contentUrl !== "") item.loadTimer.restart() }
        function onStartPlayingContentSignal() { item.note("play") }
        function onPauseSignal() { item.note("pause") }
        function onDoSeek(position) { item.note("seek " + position) }
        function onSwitchToPage(page) { item.note("page " + page) }
        function onVisibleChanged(isVisible) { item.note(isVisible ? "shown" : "hidden") }
    }
}
)");
    }

    std::unique_ptr<QObject> m_item;
};
