#pragma once

#include "testsupport/fakeplayer.h"
#include "testsupport/monitorlayout.h"
#include "testsupport/privatebus.h"
#include "testsupport/xvfbdisplay.h"

#include <QList>
#include <QMap>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

// A box with three displays and a player for each: a private bus, Xvfb
// split into three RandR monitors (DISPLAY is set to it, so the server
// counts three screens) and fake players ovPlayer, ovPlayer2, ovPlayer3,
// each answering as its map says. Build it first thing in initTestCase.
class ThreeScreenBox
{
public:
    explicit ThreeScreenBox(const QList<QMap<QString, QString>> &answers);

    // Empty when everything runs, else what did not start.
    QString error() const { return m_error; }
    ov::test::FakePlayer &player(int screen) { return *m_players.at(size_t(screen - 1)); }
    // The calls the players received while fn ran, as "<screen>:<call>".
    QStringList callsDuring(const std::function<void()> &fn);

private:
    std::unique_ptr<ov::test::PrivateBus> m_bus;
    std::unique_ptr<ov::test::XvfbDisplay> m_x;
    std::unique_ptr<ov::test::MonitorLayout> m_layout;
    std::vector<std::unique_ptr<ov::test::FakePlayer>> m_players;
    QString m_error;
};
