#pragma once

#include "playlist/playlistdata.h"
#include "playlist/transitioninfo.h"

#include <QDomElement>

namespace ov::psdata {

Q_DECLARE_LOGGING_CATEGORY(lcTransition) // "playback.data.transition"

// How a block's spots come in and how the spot before leaves: read from the
// block's "Transition" element and turned into the two halves the player
// animates. A value; any thread.
class Transition : public PlaylistData
{
public:
    // Positions in the mode list (attribute "type").
    enum Mode : int { StandardTransition = 0, Seamless = 1 };
    // Positions in the effect list (attribute "code").
    enum Effect : int {
        None = 0,
        Crossfade,
        Fly,
        FadeFly,
        Scale,
        ScaleFly,
        TilesIn,
        TilesOut,
        Drop,
        Pixelate,
        Zoom,
        TurnPage,
    };

    static Transition fromXml(const QDomElement &element);

    const TransitionInfo &inTransition() const { return m_in; }
    const TransitionInfo &outTransition() const { return m_out; }
    // -1 after an unknown "type" text (played as a seamless transition).
    qint32 mode() const { return m_mode; }
    qint32 effect() const { return m_effect; }

    // Sets both halves from mode and effect.
    void selectTransitionInfos();

private:
    TransitionInfo m_in;
    TransitionInfo m_out;
    qint32 m_mode = -1;
    qint32 m_effect = None;
};

} // namespace ov::psdata
