#pragma once

// Registers the QML types of the player's content in module
// "com.orvanta.player" 1.0. Call once, on the GUI thread, before the first
// QML document is loaded.
void registerPlayerContentTypes();
