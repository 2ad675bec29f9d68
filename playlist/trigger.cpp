/*
 * Reads a trigger from XML into a value object and works out which start time is due. fromXml
 * settles the type first, then the index attributes, and uses the playback position to decide how
 * the overlay attributes are read; readParameters then interprets the parameter elements according
 * to the type. One error flag runs through all these steps and ends in setRead, and the start
 * times are sorted only if it stayed unset. The getters mask the fields of a None trigger, and the
 * dated due-time lookup builds on the one that knows only the time of day.
 */
#include "playlist/trigger.h"

#include "runtime/logger.h"

#include <algorithm>

namespace ov::psdata {

Q_LOGGING_CATEGORY(lcTrigger, "playback.data.trigger")

namespace {

const QString kClassName = QStringLiteral("Trigger");
const QString kParameter = QStringLiteral("TriggerParam");
// 86,400,000 ms; even with almost another day added, the sums below fit in an int.
constexpr int kDayMs = 24 * 60 * 60 * 1000;

// An index attribute whose unknown text is only logged: critical, or, for
// the overlay background attributes of a trigger that is no overlay, info
// at the detailed log levels.
qint32 readLoggedIndex(const QDomElement &element, const QString &name, const QStringList &names, bool critical,
                       bool &error)
{
    // Only this read can set the error flag. A text that is not in the list gives -1 and leaves
    // the flag alone, so the rest of the trigger stays usable.
    const QString text = readStringAttribute(element, name, true, kClassName, error);
    const qint32 index = qint32(names.indexOf(text));
    if (index < 0) {
        if (critical)
            qCCritical(lcTrigger, "%s: Unknown value for attribute %s", qUtf8Printable(kClassName),
                       qUtf8Printable(name));
        else if (Logger::level() > 2)
            qCInfo(lcTrigger, "%s: Unknown value for attribute %s", qUtf8Printable(kClassName), qUtf8Printable(name));
    }
    return index;
}

void logParameterValue(const char *attribute)
{
    qCCritical(lcTrigger, "%s: Unknown value for attribute %s in %s", qUtf8Printable(kClassName), attribute,
               qUtf8Printable(kParameter));
}

} // namespace

Trigger Trigger::fromXml(const QDomElement &element)
{
    Trigger trigger;
    if (element.isNull()) {
        logNullElement(lcTrigger, kClassName);
        return trigger;
    }
    bool error = false;

    static const QStringList typeNames{QStringLiteral("None"), QStringLiteral("IdleEvent"),
                                       QStringLiteral("TimeEvent"), QStringLiteral("StartEvent"),
                                       QStringLiteral("StartStopEvent")};
    const qint32 typeIndex =
        readEnumAttribute(element, QStringLiteral("type"), true, typeNames, kClassName, error, lcTrigger);
    // Positions become bits: "TimeEvent" at position 2 gives 4, the value of
    // TriggerType::TimeEvent. After an unknown text the type stays None.
    if (typeIndex >= 0)
        trigger.m_type = 1 << typeIndex;

    // This list and the ones below are stored as positions, so their order has to match the enums
    // in the header.
    static const QStringList finishedActions{QStringLiteral("Continue"), QStringLiteral("PlayNextSpot"),
                                             QStringLiteral("RestartLastSpot"), QStringLiteral("RestartPlaylist")};
    trigger.m_finishedAction =
        readLoggedIndex(element, QStringLiteral("finishedAction"), finishedActions, true, error);
    static const QStringList handlings{QStringLiteral("Immediate"), QStringLiteral("AfterCurrentSpot")};
    trigger.m_currentPlaylistHandling =
        readLoggedIndex(element, QStringLiteral("currentPlaylistHandling"), handlings, true, error);
    static const QStringList positions{QStringLiteral("Standard"), QStringLiteral("AsOverlay")};
    trigger.m_playbackPosition = readLoggedIndex(element, QStringLiteral("playbackPosition"), positions, true, error);
    // Has to be known before the overlay attributes are read, since it is passed to each of them
    // except the next-spot delay.
    const bool overlay = trigger.m_playbackPosition == int(PlaybackPosition::AsOverlay);

    static const QStringList backgroundActions{QStringLiteral("Continue"), QStringLiteral("Restart"),
                                               QStringLiteral("Pause")};
    trigger.m_overlayBackgroundPlaylistAction = readLoggedIndex(
        element, QStringLiteral("overlayBackgroundPlaylistAction"), backgroundActions, overlay, error);

    const qint32 width = readIntAttribute(element, QStringLiteral("overlayWidth"), overlay, kClassName, error);
    const qint32 height = readIntAttribute(element, QStringLiteral("overlayHeight"), overlay, kClassName, error);
    const qint32 x = readIntAttribute(element, QStringLiteral("overlayPosX"), overlay, kClassName, error);
    const qint32 y = readIntAttribute(element, QStringLiteral("overlayPosY"), overlay, kClassName, error);
    // QRect takes the position before the size, the reverse of the order in which the attributes
    // are read.
    trigger.m_overlayRect = QRect(x, y, width, height);

    static const QStringList targets{QStringLiteral("Playlist"), QStringLiteral("Screen")};
    trigger.m_overlayBackgroundPlaylistTarget =
        readLoggedIndex(element, QStringLiteral("overlayBackgroundPlaylistTarget"), targets, overlay, error);
    trigger.m_overlayNextSpotDelay =
        readIntAttribute(element, QStringLiteral("overlayNextSpotDelay"), false, kClassName, error);

    // Needs m_type to be set already, because the type decides which parameters are accepted.
    trigger.readParameters(element, error);

    trigger.setRead(error);
    // Sorting orders what startTimes() returns; the search for a due time looks at every entry and
    // does not depend on it.
    if (!error)
        trigger.sortTimes();
    return trigger;
}

void Trigger::readParameters(const QDomElement &element, bool &error)
{
    // elementsByTagName finds descendants at any depth, not just direct children.
    const QDomNodeList parameters = element.elementsByTagName(kParameter);
    if (parameters.isEmpty() && !isNone()) {
        qCCritical(lcTrigger, "%s: Missing %s elements", qUtf8Printable(kClassName), qUtf8Printable(kParameter));
        error = true;
    }
    // The loop goes on after an error, so one read logs every bad parameter instead of just the
    // first.
    for (int i = 0; i < parameters.size(); ++i) {
        const QDomElement parameter = parameters.at(i).toElement();
        const QString type = readStringAttribute(parameter, QStringLiteral("type"), true, kClassName, error);
        const QString value = readStringAttribute(parameter, QStringLiteral("value"), true, kClassName, error);
        switch (TriggerType(m_type)) {
        case TriggerType::IdleEvent:
        case TriggerType::StartEvent:
        case TriggerType::StartStopEvent: {
            // These three types take a single parameter. A further one is an error and leaves the
            // value of the first untouched.
            if (i >= 1) {
                qCCritical(lcTrigger, "%s: Unexpected amound of values for attribute %s in %s",
                           qUtf8Printable(kClassName), "type", qUtf8Printable(kParameter));
                error = true;
                // Leaves the switch only, so the loop still reaches the next parameter.
                break;
            }
            const bool idle = m_type == int(TriggerType::IdleEvent);
            // The parameter's type has to fit the trigger's: "IdleSeconds" for IdleEvent, "Start"
            // for StartEvent and "StartLoop" for StartStopEvent.
            const QString expected = idle                                          ? QStringLiteral("IdleSeconds")
                                     : m_type == int(TriggerType::StartEvent) ? QStringLiteral("Start")
                                                                              : QStringLiteral("StartLoop");
            if (type != expected) {
                logParameterValue("type");
                error = true;
            } else if (idle) {
                bool ok = false;
                // A failed conversion stores 0 rather than the initial -1, so the error flag and
                // not the value tells of the failure.
                m_idleSeconds = value.toInt(&ok, 10);
                if (!ok) {
                    logParameterValue("value");
                    error = true;
                }
            } else {
                // Kept as text without interpretation; the only demand is that it is not empty.
                m_startValue = value;
                if (value.isEmpty()) {
                    logParameterValue("value");
                    error = true;
                }
            }
            break;
        }
        case TriggerType::TimeEvent: {
            if (type != QLatin1String("Time")) {
                logParameterValue("type");
                error = true;
                break;
            }
            const QTime time = QTime::fromString(value, QStringLiteral("HH:mm:ss"));
            if (time.isValid()) {
                // Valid times are collected even when another parameter is bad; duplicates are
                // kept.
                m_startTimes.append(time);
            } else {
                logParameterValue("value");
                error = true;
            }
            break;
        }
        // An unknown type text also ends up here, since it leaves the trigger at None; its
        // parameters are then reported as unexpected as well.
        case TriggerType::None:
            qCCritical(lcTrigger, "%s: Unexpecting %s type", qUtf8Printable(kClassName), qUtf8Printable(kParameter));
            error = true;
            break;
        }
    }
}

// In the index lists 0 is the first entry, so a None trigger reads as Continue, Immediate,
// Standard, Continue and Playlist, even while the fields still hold -1.
qint32 Trigger::getFinishedAction() const { return isNone() ? 0 : m_finishedAction; }
qint32 Trigger::getCurrentPlaylistHandling() const { return isNone() ? 0 : m_currentPlaylistHandling; }
qint32 Trigger::getPlaybackPosition() const { return isNone() ? 0 : m_playbackPosition; }
qint32 Trigger::getOverlayBackgroundPlaylistAction() const { return isNone() ? 0 : m_overlayBackgroundPlaylistAction; }
qint32 Trigger::getOverlayBackgroundPlaylistTarget() const { return isNone() ? 0 : m_overlayBackgroundPlaylistTarget; }
qint32 Trigger::getOverlayNextSpotDelay() const { return isNone() ? 0 : m_overlayNextSpotDelay; }
QRect Trigger::getOverlayRect() const { return isNone() ? QRect() : m_overlayRect; }

bool Trigger::isScreenOverlay() const
{
    // An index of -1 after an unknown text equals neither enum value, so such a trigger is no
    // screen overlay.
    return !isNone() && m_playbackPosition == int(PlaybackPosition::AsOverlay)
           && m_overlayBackgroundPlaylistTarget == int(OverlayBackgroundPlaylistTarget::Screen);
}

QTime Trigger::getTimeEventTime(const QTime &now) const
{
    if (m_type != int(TriggerType::TimeEvent) || !now.isValid())
        return QTime();
    // Measured on the 24-hour clock, so that a start shortly before midnight
    // is still due just after it; the most recent start wins.
    QTime due;
    // One more than the window, together with the strict comparison below, makes a start exactly
    // 30000 ms ago still due and one 30001 ms ago not.
    int dueSince = kTimeEventWindowMs + 1;
    for (const QTime &start : m_startTimes) {
        // With now at 00:00:10 and a start at 23:59:50 this is 10000 - 86390000 + 86400000 = 20000
        // ms, inside the window. A start at 00:00:20, still to come, gives 86390000 ms and falls
        // outside. Adding the day before the modulo keeps the result from being negative.
        const int since = (now.msecsSinceStartOfDay() - start.msecsSinceStartOfDay() + kDayMs) % kDayMs;
        if (since < dueSince) {
            due = start;
            dueSince = since;
        }
    }
    return due;
}

QDateTime Trigger::getTimeEventTime(const QDateTime &now) const
{
    if (!now.isValid())
        return QDateTime();
    const QTime due = getTimeEventTime(now.time());
    if (!due.isValid())
        return QDateTime();
    // A start later in the day than now was due before midnight.
    QDateTime start = now;
    // At 00:00:10 on a Tuesday, a due start of 23:59:50 gets Monday's date. Starting from a copy
    // of now keeps its time zone setting.
    start.setDate(due > now.time() ? now.date().addDays(-1) : now.date());
    start.setTime(due);
    return start;
}

void Trigger::sortTimes()
{
    std::sort(m_startTimes.begin(), m_startTimes.end());
}

} // namespace ov::psdata
