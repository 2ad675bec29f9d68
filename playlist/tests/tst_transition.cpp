/*
 * Checks how the type and code attributes of a Transition element become a mode, an effect index
 * and two TransitionInfo halves, one for the arriving and one for the leaving spot. XML goes
 * through one parsing helper, and a MessageLog created before the parse collects what it logs. The
 * table rows spell out whole halves, so they double as a reference for durations, value ranges and
 * stacking. The remaining tests cover null and untyped elements and the reading of a half by
 * property name.
 */
#include "messagelog.h"
#include "playlist/transition.h"
#include "testsupport/testmain.h"

#include <QDomDocument>
#include <QMetaProperty>

using ov::psdata::Transition;

namespace {

// A fixture that is not well-formed ends the run here; otherwise fromXml() would get a null
// element and the case would fail for a misleading reason.
Transition readTransition(const QString &xml)
{
    QDomDocument document;
    if (!document.setContent(xml))
        qFatal("fixture does not parse: %s", qPrintable(xml));
    return Transition::fromXml(document.documentElement());
}

constexpr auto P = TransitionInfo::PropertyTransition;
constexpr auto S = TransitionInfo::ShaderTransition;
// The values are type, property name, duration in ms, from, to, easing and foreground, optionally
// followed by relative and shader. This differs from a default TransitionInfo(), whose toValue is
// 0.0 and not 1.0.
const TransitionInfo kNothing{P, QString(), 0, 0.0, 1.0, 0, false};
// Only the 350 ms duration sets it apart from kNothing; the standard mode uses it for the arriving
// half alone.
const TransitionInfo kStandardIn{P, QString(), 350, 0.0, 1.0, 0, false};

} // namespace

class TestTransition : public QObject
{
    Q_OBJECT

private slots:
    void pairs_data();
    void pairs();
    void invalidKeepsDefaultHalves();
    void gadgetProperties();
};

// Each row streams its values in column order. A mode of -1 stands for an unknown type text, and
// messages lists the expected log texts in order.
void TestTransition::pairs_data()
{
    QTest::addColumn<QString>("attributes");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("effect");
    QTest::addColumn<TransitionInfo>("in");
    QTest::addColumn<TransitionInfo>("out");
    QTest::addColumn<QStringList>("messages");

    const QStringList none;
    // The built-in default playlist's transition: both halves last 0 ms.
    QTest::newRow("seamless-without-code") << "type=\"Seamless\"" << 1 << 0 << kNothing << kNothing << none;
    // An explicit None must equal a missing code, and neither is logged.
    QTest::newRow("seamless-none") << "type=\"Seamless\" code=\"None\"" << 1 << 0 << kNothing << kNothing << none;
    // The mode decides the halves here, yet effect() still reports 1 for Crossfade.
    QTest::newRow("standard-ignores-effect") << "type=\"StandardTransition\" code=\"Crossfade\"" << 0 << 1
                                             << kStandardIn << kNothing << none;
    QTest::newRow("crossfade") << "type=\"Seamless\" code=\"Crossfade\"" << 1 << 1
                               << TransitionInfo{P, QStringLiteral("opacity"), 1000, 0.0, 1.0, 6, true}
                               << TransitionInfo{P, QStringLiteral("opacity"), 1000, 1.0, 0.0, 6, false} << none;
    // In from the right, out to the left, the leaving spot drawn above.
    QTest::newRow("fly") << "type=\"Seamless\" code=\"Fly\"" << 1 << 2
                         << TransitionInfo{P, QStringLiteral("x"), 1000, 1.0, 0.0, 6, false, QStringLiteral("width")}
                         << TransitionInfo{P, QStringLiteral("x"), 1000, 0.0, -1.0, 6, true, QStringLiteral("width")} << none;
    QTest::newRow("fade-fly") << "type=\"Seamless\" code=\"FadeFly\"" << 1 << 3
                              << TransitionInfo{P, QStringLiteral("opacity"), 1000, 0.0, 1.0, 6, true}
                              << TransitionInfo{P, QStringLiteral("x"), 1000, 0.0, -1.0, 6, false, QStringLiteral("width")} << none;
    // Both halves run on scale over the same 1000 ms: the arriving spot grows from 0.0 to 1.0 in
    // front while the leaving one shrinks away.
    QTest::newRow("scale") << "type=\"Seamless\" code=\"Scale\"" << 1 << 4
                           << TransitionInfo{P, QStringLiteral("scale"), 1000, 0.0, 1.0, 6, true}
                           << TransitionInfo{P, QStringLiteral("scale"), 1000, 1.0, 0.0, 6, false} << none;
    QTest::newRow("scale-fly") << "type=\"Seamless\" code=\"ScaleFly\"" << 1 << 5
                               << TransitionInfo{P, QStringLiteral("scale"), 1000, 0.0, 1.0, 6, false}
                               << TransitionInfo{P, QStringLiteral("x"), 1000, 0.0, -1.0, 6, true, QStringLiteral("width")} << none;
    // The shader half animates fade from 1.0 down to 0.0. The other half names no property but
    // carries the same 1500 ms, so both halves last equally long.
    QTest::newRow("tiles-in") << "type=\"Seamless\" code=\"TilesIn\"" << 1 << 6
                              << TransitionInfo{S, QStringLiteral("fade"), 1500, 1.0, 0.0, 0, true, QString(), QStringLiteral(":/glsl/tiles.glsl")}
                              << TransitionInfo{P, QString(), 1500, 0.0, 1.0, 0, false} << none;
    // The reverse of tiles-in: the leaving half carries the shader, and fade now rises from 0.0 to
    // 1.0.
    QTest::newRow("tiles-out") << "type=\"Seamless\" code=\"TilesOut\"" << 1 << 7
                               << TransitionInfo{P, QString(), 1500, 0.0, 1.0, 0, false}
                               << TransitionInfo{S, QStringLiteral("fade"), 1500, 0.0, 1.0, 0, true, QString(), QStringLiteral(":/glsl/tiles.glsl")}
                               << none;
    QTest::newRow("drop") << "type=\"Seamless\" code=\"Drop\"" << 1 << 8
                          << TransitionInfo{P, QString(), 1000, 0.0, 1.0, 0, false}
                          << TransitionInfo{S, QStringLiteral("fade"), 1000, 0.0, 1.0, 0, true, QString(), QStringLiteral(":/glsl/drop.glsl")} << none;
    // Both halves use the same shader with opposite fade directions, and the arriving one is in
    // the foreground.
    QTest::newRow("pixelate") << "type=\"Seamless\" code=\"Pixelate\"" << 1 << 9
                              << TransitionInfo{S, QStringLiteral("fade"), 1500, 1.0, 0.0, 0, true, QString(), QStringLiteral(":/glsl/pixelate.glsl")}
                              << TransitionInfo{S, QStringLiteral("fade"), 1500, 0.0, 1.0, 0, false, QString(), QStringLiteral(":/glsl/pixelate.glsl")}
                              << none;
    // The arriving spot starts at 1.2 times its size and settles at 1.0 behind the leaving spot,
    // which fades out above it.
    QTest::newRow("zoom") << "type=\"Seamless\" code=\"Zoom\"" << 1 << 10
                          << TransitionInfo{P, QStringLiteral("scale"), 1000, 1.2, 1.0, 6, false}
                          << TransitionInfo{P, QStringLiteral("opacity"), 1000, 1.0, 0.0, 6, true} << none;
    // The code is recognised, so effect() gives 11, but the halves are those of no effect.
    QTest::newRow("turn-page-plays-as-none") << "type=\"Seamless\" code=\"TurnPage\"" << 1 << 11 << kNothing
                                             << kNothing << none;
    // Effect names are matched by case: crossfade gives index 0, without a message.
    QTest::newRow("code-other-case-is-none") << "type=\"Seamless\" code=\"crossfade\"" << 1 << 0 << kNothing
                                             << kNothing << none;
    // An unknown mode is logged and played like a seamless one.
    QTest::newRow("mode-other-case") << "type=\"seamless\" code=\"Zoom\"" << -1 << 10
                                     << TransitionInfo{P, QStringLiteral("scale"), 1000, 1.2, 1.0, 6, false}
                                     << TransitionInfo{P, QStringLiteral("opacity"), 1000, 1.0, 0.0, 6, true}
                                     << QStringList{QStringLiteral("Transition: Unknown value for attribute type")};
}

void TestTransition::pairs()
{
    QFETCH(QString, attributes);
    QFETCH(int, mode);
    QFETCH(int, effect);
    QFETCH(TransitionInfo, in);
    QFETCH(TransitionInfo, out);
    QFETCH(QStringList, messages);

    // The log has to exist before the parse, or messages written during it would be missed.
    MessageLog log;
    Transition transition = readTransition(QStringLiteral("<Transition %1/>").arg(attributes));
    QCOMPARE(log.texts(), messages);
    QVERIFY(transition.isValid());
    QCOMPARE(transition.mode(), mode);
    QCOMPARE(transition.effect(), effect);
    QVERIFY(transition.inTransition() == in);
    QVERIFY(transition.outTransition() == out);
    // Selecting again after parsing must leave the arriving half as it was. This call is why
    // transition is not const.
    transition.selectTransitionInfos();
    QVERIFY(transition.inTransition() == in);
}

// Contrasts with the mode-other-case row: an unknown type text still gives a valid transition, a
// missing type does not.
void TestTransition::invalidKeepsDefaultHalves()
{
    QVERIFY(Transition().isNull());
    MessageLog log;
    QVERIFY(Transition::fromXml(QDomElement()).isNull());
    const Transition untyped = readTransition(QStringLiteral("<Transition code=\"Fly\"/>"));
    // One log spans both calls: the first text comes from the null element, the other two from the
    // element without a type.
    QCOMPARE(log.texts(), (QStringList{QStringLiteral("Transition: XML element is null"),
                                       QStringLiteral("Transition: Missing attribute: type"),
                                       QStringLiteral("Transition: Unknown value for attribute type")}));
    QVERIFY(untyped.isNotNull());
    QVERIFY(!untyped.isValid());
    // The code is read even though the type is missing, so Fly still gives 2 while both halves
    // stay at their defaults.
    QCOMPARE(untyped.effect(), 2);
    QVERIFY(untyped.inTransition() == TransitionInfo());
    QVERIFY(untyped.outTransition() == TransitionInfo());
    QCOMPARE(TransitionInfo().toValue(), 0.0);
}

void TestTransition::gadgetProperties()
{
    // The player's QML reads the halves through the meta-object.
    const Transition fly = readTransition(QStringLiteral("<Transition type=\"Seamless\" code=\"Fly\"/>"));
    const TransitionInfo out = fly.outTransition();
    const QMetaObject &meta = TransitionInfo::staticMetaObject;
    // Looks a property up by name and reads it from the local out half. A writable or constant
    // property ends the run, so each read below also checks the declaration.
    auto read = [&](const char *name) {
        const QMetaProperty property = meta.property(meta.indexOfProperty(name));
        if (property.isWritable() || property.isConstant())
            qFatal("property %s must be read-only and not constant", name);
        return property.readOnGadget(&out);
    };
    QCOMPARE(read("type").value<TransitionInfo::TransitionType>(), TransitionInfo::PropertyTransition);
    QCOMPARE(read("propertyName").toString(), QStringLiteral("x"));
    QCOMPARE(read("duration").toInt(), 1000);
    QCOMPARE(read("toValue").toDouble(), -1.0);
    QCOMPARE(read("easing").toInt(), 6);
    QCOMPARE(read("foreground").toBool(), true);
    QCOMPARE(read("relative").toString(), QStringLiteral("width"));
    QCOMPARE(read("shader").toString(), QString());
    // Storing the half in a QVariant and taking it back must work too; 0.0 is the from value of
    // Fly's leaving half.
    QCOMPARE(QVariant::fromValue(out).value<TransitionInfo>().fromValue(), 0.0);
}

OV_TEST_MAIN(TestTransition)
#include "tst_transition.moc"
