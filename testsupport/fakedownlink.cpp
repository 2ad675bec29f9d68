/*
 * Turns the constructor's arguments into the command line of the helper fake_downlink.
 */
#include "testsupport/fakedownlink.h"

namespace ov::test {

namespace {

QStringList arguments(bool connected, const QString &downloadsFile)
{
    // The connected state is passed either way, the downloads only with a file: true and /tmp/d
    // give --connected=true --downloads=/tmp/d.
    QStringList list{connected ? QStringLiteral("--connected=true") : QStringLiteral("--connected=false")};
    if (!downloadsFile.isEmpty())
        list << QStringLiteral("--downloads=") + downloadsFile;
    return list;
}

} // namespace

FakeDownlink::FakeDownlink(bool connected, const QProcessEnvironment &environment, const QString &downloadsFile)
    : FakePeer(QStringLiteral("fake_downlink"), arguments(connected, downloadsFile), environment)
{
}

} // namespace ov::test
