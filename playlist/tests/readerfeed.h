#pragma once

#include <QByteArray>

// Hands bytes to every reader of the playlist model's first half (spot
// instances, tags, triggers, transitions, the holiday list, spot-file ids)
// and uses what comes back. Shared by the randomised QtTest and the
// libFuzzer target. Returns false when a reader broke one of its promises:
// a null object that claims to be valid.
bool feedReaders(const QByteArray &bytes);
