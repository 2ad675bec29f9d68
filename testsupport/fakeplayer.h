#pragma once

#include "testsupport/fakepeer.h"

#include <QMap>

#include <functional>

namespace ov::test {

// A player process as the web server sees it (the helper fake_player; add a
// dependency on that target): it owns busName and answers every method at
// "/". Each call is received as "<member> <signature> <arguments as JSON>",
// for example "PlayNextSpot ii [1,2]". answers maps a member to "true" (the
// default), "false", "none", "error", "noreply", "text:<text>" or
// "list:<a>,<b>" (a string list in a variant: {"Get", "list:..."} answers
// property reads). "Get:<property>" answers the read of that one property;
// its "text:" answer comes in a variant.
class FakePlayer : public FakePeer
{
public:
    explicit FakePlayer(const QString &busName, const QMap<QString, QString> &answers = {},
                        const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());

    // Emits the details interface's SpotStart or SpotEnd (int, int, text)
    // and returns once the helper reports it sent ("sent <member>").
    bool emitSpotSignal(const QString &member, int screenNr, int splitNr, const QString &spotInfo);

    // Sends the player a call of its own ("Marker") and waits for it: every
    // call sent to the player before has been received by then.
    bool sync();

    // The calls the players received while fn ran, as "<n>:<call>" with n
    // the player's place in players counted from 1, in player order.
    static QStringList callsDuring(const QList<FakePlayer *> &players, const std::function<void()> &fn);

private:
    QString m_busName;
};

} // namespace ov::test
