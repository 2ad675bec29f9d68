#pragma once

#include <QRect>
#include <QString>
#include <QStringList>

// A web spot's request to start or stop a program ("Exec"), as the watchdog
// is asked for it. Options by position: topMost ("true"), keepAlive
// ("true"), fullscreen ("fullscreen"), geometry (a JSON object with "x",
// "y", "width", "height"), one without effect, runAsRoot ("true"), each
// compared in lower case; missing options give topMost, fullscreen and no
// geometry.
struct SpotProgramRequest {
    bool stop = false;
    QString path;          // for a stop: the part from the last "/" on
    QStringList arguments; // the parameters split at spaces, empty parts dropped
    bool topMost = true;
    bool keepAlive = false;
    bool fullscreen = true;
    QRect geometry;        // the first screen's when fullscreen and there is one
    bool runAsRoot = false;

    // firstScreen: the geometry a full-screen program gets (invalid: none).
    static SpotProgramRequest parse(const QString &operation, const QString &path, const QString &params,
                                    const QStringList &options, const QRect &firstScreen);
    // The file name a stop ends: what follows the last "/".
    QString fileName() const;
};
