#pragma once

// Registers with the player factory the makers of the controllers that need
// a backend of this layer: audio and video (only while the multimedia
// backend is initialised) and web (only while the browser backend is). Call once on the GUI thread, after the backends
// were initialised and before splits are built.
void registerPlayerCreators();
