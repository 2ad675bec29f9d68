#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <sys/types.h>

namespace ov::test {

// Lets other users through to some folders for as long as it lives: each
// folder and every folder above it up to and with top get the search right
// for group and others; the modes come back at its end. The test's box root
// and what a test makes below it follow the umask (0700 under 077), so what
// a test hands to another user needs its way opened, as an installer's
// folders are open whatever the umask.
class PassageForOtherUsers
{
public:
    // folders lie below top (or are top).
    PassageForOtherUsers(const QString &top, const QStringList &folders);
    ~PassageForOtherUsers();
    PassageForOtherUsers(const PassageForOtherUsers &) = delete;
    PassageForOtherUsers &operator=(const PassageForOtherUsers &) = delete;

    // False when a folder was missing, outside top or its mode could not be
    // changed.
    bool isValid() const { return m_valid; }

private:
    QList<QPair<QByteArray, mode_t>> m_changed; // path, mode before
    bool m_valid = true;
};

} // namespace ov::test
