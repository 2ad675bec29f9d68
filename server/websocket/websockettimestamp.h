#pragma once

#include <QDateTime>
#include <QString>

// A local time as the WebSocket API writes it: RFC 3339 with milliseconds
// and the local offset, "Z" for a zero offset
// (2024-05-01T12:34:56.789+02:00). Qt's own ISO form writes "+00:00" for a
// zero offset that is not UTC itself, so the form is built here.
QString websocketTimestamp(const QDateTime &time = QDateTime::currentDateTime());
