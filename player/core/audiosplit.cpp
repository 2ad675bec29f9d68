/*
 * Passes its blocks to Split, gives players an empty rectangle and fades with one flag, which
 * fadeOut and fadeIn change before they emit.
 */
#include "player/core/audiosplit.h"

using ov::psdata::ContentClass;

AudioSplit::AudioSplit(const ov::psdata::ProgramSchema &schema, int splitNumber, QObject *parent)
    : Split(schema, QRect(), splitNumber, parent, AddBlocks::Later)
{
    // Added here, so that addBlock sees an audio split and warns about
    // pictures.
    for (const ov::psdata::Block &block : schema.getBlocks())
        addBlock(block);
}

void AudioSplit::prepareContentKinds()
{
    setContent(ContentClass::Video, true);
    setContent(ContentClass::Audio, true);
    setContent(ContentClass::Image, false);
    setContent(ContentClass::Flash, false);
    setContent(ContentClass::Pdf, false);
    setContent(ContentClass::Qml, false);
}

void AudioSplit::placePlayer(PlayerController *player)
{
    if (player)
        player->setOverlayPosRect(QRect(0, 0, 0, 0));
}

void AudioSplit::fadeOut()
{
    if (m_fadedOut)
        return;
    m_fadedOut = true;
    emit startFadeOut();
}

// Pauses only after a fade-out has run its course. If fadeIn came in between, m_fadedOut is false
// again and a late call changes nothing.
void AudioSplit::animationDone()
{
    if (m_fadedOut)
        setPaused(true);
}

void AudioSplit::fadeIn()
{
    if (!m_fadedOut)
        return;
    m_fadedOut = false;
    emit startFadeIn();
    setPaused(false);
}
