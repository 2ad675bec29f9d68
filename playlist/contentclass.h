#pragma once

namespace ov::psdata {

// The kinds of content a split asks its blocks about when it decides which
// players it needs. A spot is of a class by its content kind (Image, Pdf,
// Flash, Qml, Video) or by its spot type (Web, Trigger, Audio, and Stream
// for Video); any other value matches nothing.
enum class ContentClass : int { Image = 0, Pdf = 1, Flash = 2, Web = 3, Trigger = 4, Video = 5, Audio = 6, Qml = 7 };

} // namespace ov::psdata
