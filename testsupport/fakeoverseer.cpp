/*
 * Turns each constructor's parameters into command-line options for the helper; FakePeer then
 * starts it and collects its output. The answer, delay and device are fixed at launch, so a test
 * that needs another answer needs a new object.
 */
#include "testsupport/fakeoverseer.h"

namespace ov::test {

namespace {

QStringList answerArguments(FakeOverseer::Answer answer)
{
    switch (answer) {
    case FakeOverseer::Answer::True:
        break;
    case FakeOverseer::Answer::False:
        return {QStringLiteral("--answer=false")};
    case FakeOverseer::Answer::Error:
        return {QStringLiteral("--answer=error")};
    case FakeOverseer::Answer::None:
        return {QStringLiteral("--answer=none")};
    }
    // True lands here and adds no option, because the helper's own default is true.
    return {};
}

} // namespace

FakeOverseer::FakeOverseer(Answer answer, const QProcessEnvironment &environment)
    : FakePeer(QStringLiteral("fake_overseer"), answerArguments(answer), environment)
{
}

// The helper applies the delay to True and False only; Error still replies at once and None still
// stays silent.
FakeOverseer::FakeOverseer(Answer answer, int replyDelayMs, const QProcessEnvironment &environment)
    : FakePeer(QStringLiteral("fake_overseer"),
               answerArguments(answer) << QStringLiteral("--delay=%1").arg(replyDelayMs), environment)
{
}

// An empty networkDevice still passes the option, so the helper answers with empty text instead of
// its error reply.
FakeOverseer::FakeOverseer(Answer answer, const QString &networkDevice, const QProcessEnvironment &environment)
    : FakePeer(QStringLiteral("fake_overseer"),
               answerArguments(answer) << QStringLiteral("--network-device=") + networkDevice, environment)
{
}

} // namespace ov::test
