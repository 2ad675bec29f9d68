/*
 * Turns a transition element into a mode and an effect number, then into the in-half and out-half
 * to animate. The numbers are positions in two name lists, which therefore have to stay in step
 * with the enums. fromXml picks the halves only when reading raised no error; otherwise both stay
 * default-constructed, with no property and no duration. The pairs are static tables built on
 * first use and copied into each transition, so they are shared without being changed.
 */
#include "playlist/transition.h"

#include <QHash>
#include <QPair>

namespace ov::psdata {

Q_LOGGING_CATEGORY(lcTransition, "playback.data.transition")

namespace {

using Pair = QPair<TransitionInfo, TransitionInfo>;
constexpr auto P = TransitionInfo::PropertyTransition;
constexpr auto S = TransitionInfo::ShaderTransition;
constexpr int kOutCubic = 6;

const QString kClassName = QStringLiteral("Transition");

// The in- and out-half of each effect that has its own pair.
const QHash<int, Pair> &effectPairs()
{
    // Each half lists type, property, duration, from, to, easing, foreground, relative and shader.
    // With Fly and an item 1920 wide, the entering spot's x runs from 1920 to 0 while the leaving
    // one's runs from 0 to -1920. A half with an empty property only fills the time of its
    // animated partner, so its duration is the same.
    static const QHash<int, Pair> pairs{
        {Transition::Crossfade,
         {{P, QStringLiteral("opacity"), 1000, 0.0, 1.0, kOutCubic, true}, {P, QStringLiteral("opacity"), 1000, 1.0, 0.0, kOutCubic, false}}},
        {Transition::Fly,
         {{P, QStringLiteral("x"), 1000, 1.0, 0.0, kOutCubic, false, QStringLiteral("width")}, {P, QStringLiteral("x"), 1000, 0.0, -1.0, kOutCubic, true, QStringLiteral("width")}}},
        {Transition::FadeFly,
         {{P, QStringLiteral("opacity"), 1000, 0.0, 1.0, kOutCubic, true}, {P, QStringLiteral("x"), 1000, 0.0, -1.0, kOutCubic, false, QStringLiteral("width")}}},
        {Transition::Scale,
         {{P, QStringLiteral("scale"), 1000, 0.0, 1.0, kOutCubic, true}, {P, QStringLiteral("scale"), 1000, 1.0, 0.0, kOutCubic, false}}},
        {Transition::ScaleFly,
         {{P, QStringLiteral("scale"), 1000, 0.0, 1.0, kOutCubic, false}, {P, QStringLiteral("x"), 1000, 0.0, -1.0, kOutCubic, true, QStringLiteral("width")}}},
        {Transition::TilesIn,
         {{S, QStringLiteral("fade"), 1500, 1.0, 0.0, 0, true, QString(), QStringLiteral(":/glsl/tiles.glsl")}, {P, QString(), 1500, 0.0, 1.0, 0, false}}},
        {Transition::TilesOut,
         {{P, QString(), 1500, 0.0, 1.0, 0, false}, {S, QStringLiteral("fade"), 1500, 0.0, 1.0, 0, true, QString(), QStringLiteral(":/glsl/tiles.glsl")}}},
        {Transition::Drop,
         {{P, QString(), 1000, 0.0, 1.0, 0, false}, {S, QStringLiteral("fade"), 1000, 0.0, 1.0, 0, true, QString(), QStringLiteral(":/glsl/drop.glsl")}}},
        {Transition::Pixelate,
         {{S, QStringLiteral("fade"), 1500, 1.0, 0.0, 0, true, QString(), QStringLiteral(":/glsl/pixelate.glsl")},
          {S, QStringLiteral("fade"), 1500, 0.0, 1.0, 0, false, QString(), QStringLiteral(":/glsl/pixelate.glsl")}}},
        {Transition::Zoom,
         {{P, QStringLiteral("scale"), 1000, 1.2, 1.0, kOutCubic, false}, {P, QStringLiteral("opacity"), 1000, 1.0, 0.0, kOutCubic, true}}},
        // Defined, but not selected: the player's resources need not carry
        // its shader, so a TurnPage transition plays as no effect.
        {Transition::TurnPage,
         {{P, QString(), 1500, 0.0, 1.0, 0, false},
          {S, QStringLiteral("fade"), 1500, 0.0, 1.0, 0, true, QString(), QStringLiteral(":/glsl/turnpage.glsl")}}},
    };
    return pairs;
}

const Pair &noEffectPair()
{
    // No property and no duration in either half, so nothing moves and no time is spent.
    static const Pair pair{{P, QString(), 0, 0.0, 1.0, 0, false}, {P, QString(), 0, 0.0, 1.0, 0, false}};
    return pair;
}

const Pair &standardPair()
{
    // Only the in-half takes time: 350 ms in which no property is animated.
    static const Pair pair{{P, QString(), 350, 0.0, 1.0, 0, false}, {P, QString(), 0, 0.0, 1.0, 0, false}};
    return pair;
}

} // namespace

Transition Transition::fromXml(const QDomElement &element)
{
    Transition transition;
    if (element.isNull()) {
        logNullElement(lcTransition, kClassName);
        return transition;
    }
    bool error = false;
    // The position found here is stored as the mode, so the order has to match the Mode enum.
    static const QStringList modes{QStringLiteral("StandardTransition"), QStringLiteral("Seamless")};
    transition.m_mode =
        readEnumAttribute(element, QStringLiteral("type"), true, modes, kClassName, error, lcTransition, false);

    // The order has to match the Effect enum: "Zoom" at position 10 becomes Effect::Zoom. A name
    // inserted in the middle would shift all later effects.
    static const QStringList effects{
        QStringLiteral("None"),    QStringLiteral("Crossfade"), QStringLiteral("Fly"),      QStringLiteral("FadeFly"),
        QStringLiteral("Scale"),   QStringLiteral("ScaleFly"),  QStringLiteral("TilesIn"),  QStringLiteral("TilesOut"),
        QStringLiteral("Drop"),    QStringLiteral("Pixelate"),  QStringLiteral("Zoom"),     QStringLiteral("TurnPage"),
    };
    // A separate flag keeps a problem with the optional "code" attribute from counting as a read
    // error of the whole transition.
    bool ignored = false;
    const qint32 effect = qint32(effects.indexOf(readStringAttribute(element, QStringLiteral("code"), false,
                                                                     kClassName, ignored)));
    // indexOf gives -1 for a text that is not in the list, which falls back to None.
    transition.m_effect = effect < 0 ? None : effect;

    transition.setRead(error);
    if (!error)
        transition.selectTransitionInfos();
    return transition;
}

void Transition::selectTransitionInfos()
{
    // The pair set here remains for None and for any effect outside the range. Mode -1 takes the
    // same path as Seamless, so its effect still counts. StandardTransition ignores the effect
    // altogether.
    Pair pair = noEffectPair();
    if (m_mode == StandardTransition)
        pair = standardPair();
    else if (m_effect >= Crossfade && m_effect <= Zoom)
        pair = effectPairs().value(m_effect);
    m_in = pair.first;
    m_out = pair.second;
}

} // namespace ov::psdata
