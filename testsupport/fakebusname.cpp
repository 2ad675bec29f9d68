/*
 * Hands program to the helper fake_busname as its only argument.
 */
#include "testsupport/fakebusname.h"

namespace ov::test {

FakeBusName::FakeBusName(const QString &program, const QProcessEnvironment &environment)
    : FakePeer(QStringLiteral("fake_busname"), {program}, environment)
{
}

} // namespace ov::test
