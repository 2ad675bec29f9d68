/*
 * Starts a bus, an X server, its monitor split and then the players, each step after the ones it
 * rests on; if one of the first three fails, its text goes to m_error and the constructor ends
 * there.
 */
#include "threescreenbox.h"

ThreeScreenBox::ThreeScreenBox(const QList<QMap<QString, QString>> &answers)
{
    m_bus = std::make_unique<ov::test::PrivateBus>();
    if (!m_bus->isRunning()) {
        m_error = m_bus->errorString();
        return;
    }
    m_x = std::make_unique<ov::test::XvfbDisplay>(
        QStringList{QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1920x1080x24")});
    if (!m_x->isRunning()) {
        m_error = m_x->errorString();
        return;
    }
    m_layout = std::make_unique<ov::test::MonitorLayout>(
        m_x->display(),
        QList<ov::test::MonitorLayout::Monitor>{{QStringLiteral("A"), QRect(0, 0, 640, 1080)},
                                                {QStringLiteral("B"), QRect(640, 0, 640, 1080)},
                                                {QStringLiteral("C"), QRect(1280, 0, 640, 1080)}});
    if (!m_layout->isOk()) {
        m_error = QStringLiteral("no monitor layout");
        return;
    }
    // Changes the environment of the whole test process, and only once the layout is known to
    // stand.
    qputenv("DISPLAY", m_x->display().toLocal8Bit());
    for (int screen = 1; screen <= 3; ++screen) {
        const QString name =
            QStringLiteral("com.orvanta.tools.ovPlayer") + (screen > 1 ? QString::number(screen) : QString());
        m_players.push_back(
            std::make_unique<ov::test::FakePlayer>(name, answers.value(screen - 1), m_bus->environment()));
        // A player that fails does not end the loop: its text is added and the list still gets
        // three entries, so player(3) stays the third.
        if (!m_players.back()->isRunning())
            m_error += m_players.back()->errorString();
    }
}

QStringList ThreeScreenBox::callsDuring(const std::function<void()> &fn)
{
    QList<ov::test::FakePlayer *> players;
    for (const auto &player : m_players)
        players.append(player.get());
    return ov::test::FakePlayer::callsDuring(players, fn);
}
