#include "runtime/dailyaccesscode.h"

#include "base/paths.h"
#include "platform/toolsaccount.h"
#include "runtime/misccommonlog.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <atomic>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Shared with everyone who computes codes for the boxes: never reorder.
constexpr char codeAlphabet[] = "HLb2BhTrZfaKpMYgUVdXCFq54WAkmc3GPjSN9JRQ7ne8E6D";
constexpr int alphabetLength = sizeof(codeAlphabet) - 1;
static_assert(alphabetLength == 47, "the code alphabet has 47 characters");

constexpr int codeLength = 8;

bool isValidKey(const QByteArray &key)
{
    if (key.size() != accessKeyLength)
        return false;
    for (const char c : key) {
        if (c < 0x20 || c > 0x7e)
            return false;
    }
    return true;
}

QByteArray withoutFinalLineBreak(QByteArray text)
{
    if (text.endsWith('\n'))
        text.chop(1);
    if (text.endsWith('\r'))
        text.chop(1);
    return text;
}

enum class KeyState { Usable, Unreadable, Invalid };

// Warns when the key becomes unusable, not on every call: a box without a key
// would otherwise warn on every login attempt.
void noteKeyState(KeyState state, const QString &path)
{
    static std::atomic<KeyState> last{KeyState::Usable};
    if (last.exchange(state) == state)
        return;
    if (state == KeyState::Unreadable)
        qCWarning(lcRuntimeMisc, "Could not read the access key file %s", qUtf8Printable(path));
    else if (state == KeyState::Invalid)
        qCWarning(lcRuntimeMisc, "The access key file %s does not hold a valid key", qUtf8Printable(path));
}

} // namespace

QString accessKeyFilePath()
{
    return QString::fromStdString(paths::getSecretsDir()) + QStringLiteral("/dailyaccess.key");
}

QByteArray readAccessKey()
{
    const QString path = accessKeyFilePath();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        noteKeyState(KeyState::Unreadable, path);
        return QByteArray();
    }
    // One byte more than a key with CR LF shows an overlong file.
    const QByteArray key = withoutFinalLineBreak(file.read(accessKeyLength + 3));
    if (!isValidKey(key)) {
        noteKeyState(KeyState::Invalid, path);
        return QByteArray();
    }
    noteKeyState(KeyState::Usable, path);
    return key;
}

bool writeAccessKey(const QByteArray &keyText)
{
    const QString path = accessKeyFilePath();
    if (!isValidKey(keyText)) {
        qCWarning(lcRuntimeMisc, "Refusing an access key that is not %d printable characters",
                  accessKeyLength);
        return false;
    }
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        qCWarning(lcRuntimeMisc, "Could not create %s", qUtf8Printable(folder));
        return false;
    }

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qCWarning(lcRuntimeMisc, "Could not write %s: %s", qUtf8Printable(path),
                  qUtf8Printable(file.errorString()));
        return false;
    }
    // The temporary file gets the final mode and group before the key is in
    // it, so the key is never readable by others, not even for a moment.
    const int fd = static_cast<int>(file.handle());
    const bool modeSet = ::fchmod(fd, 0640) == 0;
    // Changing the group fails for a user outside it; the file then keeps
    // the creator's group, which on a box is already the tools' group.
    (void)::fchown(fd, static_cast<uid_t>(-1), toolsaccount::groupId());
    if (!modeSet || file.write(keyText) != keyText.size() || !file.commit()) {
        qCWarning(lcRuntimeMisc, "Could not write %s", qUtf8Printable(path));
        file.cancelWriting();
        return false;
    }
    return true;
}

QString dailyAccessCode(const QDate &date)
{
    const QByteArray key = readAccessKey();
    if (key.isEmpty())
        return QString();
    return dailyAccessCode(date, key);
}

QString dailyAccessCode(const QDate &date, const QByteArray &keyText)
{
    // An empty or malformed key would give codes anyone can compute.
    if (!isValidKey(keyText))
        return QString();
    const QByteArray input = keyText + date.toString(QStringLiteral("yyyy-MM-dd")).toUtf8();
    const QByteArray digest = QCryptographicHash::hash(input, QCryptographicHash::Sha256);
    if (digest.size() != 4 * codeLength)
        return QString();

    QString code;
    code.reserve(codeLength);
    for (int i = 0; i < codeLength; ++i) {
        int sum = 0;
        for (int j = 0; j < 4; ++j)
            sum += static_cast<unsigned char>(digest.at(4 * i + j));
        code.append(QLatin1Char(codeAlphabet[sum % alphabetLength]));
    }
    return code;
}

bool accessCodeMatches(const QString &typed, const QString &expected)
{
    if (expected.isEmpty())
        return false;
    // Walk the expected code in full whatever was typed, so the time taken
    // tells nothing about how many characters were right; the length of the
    // typed text is no secret.
    const int length = expected.size();
    unsigned int difference = static_cast<unsigned int>(typed.size() ^ length);
    for (int i = 0; i < length; ++i) {
        const ushort t = i < typed.size() ? typed.at(i).unicode() : ushort(0);
        difference |= static_cast<unsigned int>(t ^ expected.at(i).unicode());
    }
    return difference == 0;
}
