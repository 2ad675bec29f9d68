#pragma once

#include <QByteArray>
#include <QDate>
#include <QString>

// The daily access code: eight characters derived from a calendar date and the
// installation's key text, accepted by the web server's login and the
// player's password dialog. Whoever holds the key can compute the code of any
// day.
//
// The key text (71 printable ASCII characters) is a secret of the
// installation. It lives in the file accessKeyFilePath() (mode 0640, in the
// tools' group), is read on every call and is never logged. Without a valid
// key there is no code: dailyAccessCode() returns an empty text, which
// accessCodeMatches() never accepts.
//
// All functions are re-entrant and may run on any thread; the reading ones
// block for one small file read.

// Length of a valid key text.
inline constexpr int accessKeyLength = 71;

// SECRETS/dailyaccess.key
QString accessKeyFilePath();

// The key text of the installation, or empty when the file is missing,
// unreadable or does not hold exactly 71 printable ASCII characters (a final
// line break is allowed). Warns (without the key) when the key becomes
// unusable, not again on every call while it stays so.
QByteArray readAccessKey();

// Provisions the key: writes it to accessKeyFilePath() with mode 0640 in the
// tools' group, replacing an earlier key in one rename. False (with a warning)
// when the key is not 71 printable ASCII characters or cannot be written.
[[nodiscard]] bool writeAccessKey(const QByteArray &keyText);

// The code of the date: SHA-256 over key text followed by the date as
// "yyyy-MM-dd" (nothing for an invalid date); each group of four digest bytes,
// summed as unsigned values, picks a character of the code alphabet modulo its
// 47 characters. Empty when there is no valid key.
QString dailyAccessCode(const QDate &date);
// The same with the key given, for callers that already hold it; empty when
// that key is not 71 printable ASCII characters.
QString dailyAccessCode(const QDate &date, const QByteArray &keyText);

// Compares what a user typed with an expected code in time that does not
// depend on where they differ. False whenever the expected code is empty.
bool accessCodeMatches(const QString &typed, const QString &expected);
