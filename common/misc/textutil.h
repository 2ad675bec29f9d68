#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

// UTF-8 when the bytes are valid UTF-8, Latin-1 otherwise.
QString decodeUtf8OrLatin1(const QByteArray &bytes);

// Lower case, at most 127 bytes looked at, only '-', '0'-'9' and 'a'-'z' kept.
QString sanitizeHostname(const QString &text);

// A character below U+0020 or U+007F (DEL): what no identifier that goes into
// a header, a file name or a log line may hold.
bool hasControlCharacters(const QString &text);
// The text without CR and LF, so that it stays one header value.
QString withoutLineBreaks(const QString &text);

// Big-endian bytes without leading zero bytes (0 gives no bytes).
QByteArray numberToBytes(uint64_t number);
QByteArray numberToBase64(uint64_t number);
QByteArray numberToHex(uint64_t number);

// Every character is a digit; an empty text gives true.
bool isDigitsOnly(const char *text);
