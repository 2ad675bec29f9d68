/*
 * Configures a fake player and picks out the calls that a piece of code causes. callsDuring()
 * brackets that code with marker calls: one sync() before it fixes where each player's new lines
 * start, another after it shows where they end. emitSpotSignal() works the other way, ordering a
 * signal through the helper's standard input and waiting for its report.
 */
#include "testsupport/fakeplayer.h"

#include "bus/dbusutils.h"

#include <QDBusConnection>
#include <QDBusMessage>

namespace ov::test {

namespace {

// The helper splits each rule at its first "=", so an answer may contain "=" but a member name may
// not.
QStringList playerArguments(const QString &busName, const QMap<QString, QString> &answers)
{
    QStringList arguments{QStringLiteral("--name=") + busName};
    for (auto it = answers.cbegin(); it != answers.cend(); ++it)
        arguments << QStringLiteral("--answer=%1=%2").arg(it.key(), it.value());
    return arguments;
}

} // namespace

FakePlayer::FakePlayer(const QString &busName, const QMap<QString, QString> &answers,
                       const QProcessEnvironment &environment)
    : FakePeer(QStringLiteral("fake_player"), playerArguments(busName, answers), environment)
    , m_busName(busName)
{
}

bool FakePlayer::sync()
{
    // The reply is not looked at; the line the helper prints for the call is the proof that it
    // arrived.
    DBusUtils::sessionBus().call(QDBusMessage::createMethodCall(
        m_busName, QStringLiteral("/"), QStringLiteral("test.Marker"), QStringLiteral("Marker")));
    return !waitForCall(QStringLiteral("Marker ")).isEmpty();
}

QStringList FakePlayer::callsDuring(const QList<FakePlayer *> &players, const std::function<void()> &fn)
{
    QList<int> before;
    for (FakePlayer *player : players) {
        if (player->isRunning() && !player->sync())
            return {QStringLiteral("%1 did not answer").arg(player->m_busName)};
        // Players that aren't running get an entry too, which keeps before.at(i) in step with
        // players.at(i).
        before.append(player->calls().size());
    }
    fn();
    QStringList calls;
    for (int i = 0; i < players.size(); ++i) {
        FakePlayer *player = players.at(i);
        if (!player->isRunning())
            continue;
        if (!player->sync())
            return {QStringLiteral("%1 did not answer").arg(player->m_busName)};
        const QStringList all = player->calls();
        // Starts just behind the first marker and stops at the next: with before = 3, a call at
        // index 3 and the marker at 4, only index 3 is taken. A sync() inside fn would therefore
        // cut the list short.
        for (int n = before.at(i); n < all.size() && !all.at(n).startsWith(QLatin1String("Marker ")); ++n) {
            if (!all.at(n).startsWith(QLatin1String("sent ")))
                calls.append(QStringLiteral("%1:%2").arg(i + 1).arg(all.at(n)));
        }
    }
    return calls;
}

bool FakePlayer::emitSpotSignal(const QString &member, int screenNr, int splitNr, const QString &spotInfo)
{
    // The helper takes everything after the fourth space as the text, so spotInfo may contain
    // spaces.
    sendLine(QStringLiteral("signal %1 %2 %3 %4").arg(member).arg(screenNr).arg(splitNr).arg(spotInfo).toUtf8());
    return !waitForCall(QStringLiteral("sent ") + member).isEmpty();
}

} // namespace ov::test
