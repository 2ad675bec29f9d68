/*
 * Makes programs startable under another uid and gid: files are copied to a folder that everyone
 * can enter, and setpriv switches the user before the program runs. The copies are shared by the
 * whole process through one cache, which a mutex guards. commandAs() only builds the command and
 * its environment, and the functions that run something pass that on to runProgram().
 */
#include "testsupport/otheruser.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace ov::test {

namespace {

// Mode 0755, used for the folder as well as for the files in it.
constexpr QFile::Permissions kEveryoneRunsIt = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
    | QFile::ReadUser | QFile::WriteUser | QFile::ExeUser | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
    | QFile::ExeOther;

// Guards the folder and the table of copies in sharedCopy(), from their creation on.
QMutex s_mutex;

// The copy of file in the shared folder (made on first use), or an empty
// text when it cannot be made.
QString sharedCopy(const QString &file)
{
    QMutexLocker lock(&s_mutex);
    // Static, so the copies stay valid until the process ends, when the folder is removed with
    // them.
    static QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/ov-shared-XXXXXX"));
    static QHash<QString, QString> copies;
    if (const auto it = copies.constFind(file); it != copies.constEnd())
        return it.value();
    // QTemporaryDir makes its folder for the owner alone (0700), which would keep the other user
    // from every copy in it.
    if (!folder.isValid() || !QFile::setPermissions(folder.path(), kEveryoneRunsIt))
        return QString();
    const QString copy = folder.filePath(QFileInfo(file).fileName());
    // QFile::copy() does not overwrite, so a file already at the target would make it fail.
    QFile::remove(copy);
    if (!QFile::copy(file, copy) || !QFile::setPermissions(copy, kEveryoneRunsIt))
        return QString();
    // Only a finished copy is remembered; after a failure the next call tries again.
    copies.insert(file, copy);
    return copy;
}

} // namespace

QString helperPathForOtherUsers(const QString &name)
{
    const QString copy = sharedCopy(helperPath(name));
    if (copy.isEmpty())
        qWarning("cannot copy the helper %s where other users can run it", qUtf8Printable(name));
    return copy;
}

CommandAs commandAs(unsigned uid, unsigned gid, const QString &program, const QStringList &arguments,
                    const QProcessEnvironment &environment)
{
    QProcessEnvironment env = environment;
    // Takes the value up to the next colon: "suppressions=/src/lsan.supp:verbosity=1" yields
    // "/src/lsan.supp".
    static const QRegularExpression suppressions(QStringLiteral("suppressions=([^:]+)"));
    for (const QString &variable : {QStringLiteral("LSAN_OPTIONS"), QStringLiteral("UBSAN_OPTIONS")}) {
        QString options = env.value(variable);
        const QRegularExpressionMatch match = suppressions.match(options);
        if (!match.hasMatch())
            continue;
        const QString copy = sharedCopy(match.captured(1));
        // When the copy fails, the variable keeps the original path and the command is still
        // built.
        if (!copy.isEmpty()) {
            // Replaces just the captured path by its position, so the other options in the
            // variable stay as they were.
            options.replace(match.capturedStart(1), match.capturedLength(1), copy);
            env.insert(variable, options);
        }
    }
    // The "--" ends setpriv's own options; what follows is the program and its arguments, passed
    // on unchanged.
    return {QStringLiteral("setpriv"),
            QStringList{QStringLiteral("--reuid=%1").arg(uid), QStringLiteral("--regid=%1").arg(gid),
                        QStringLiteral("--clear-groups"), QStringLiteral("--"), program}
                + arguments,
            env};
}

ProcessResult runProgramAs(unsigned uid, unsigned gid, const QString &program, const QStringList &arguments,
                           const QProcessEnvironment &environment, int timeoutMs)
{
    const CommandAs command = commandAs(uid, gid, program, arguments, environment);
    return runProgram(command.program, command.arguments, command.environment, timeoutMs);
}

ProcessResult runHelperAsNobody(const QString &name, const QStringList &arguments,
                                const QProcessEnvironment &environment, int timeoutMs)
{
    return runProgramAs(65534, 65534, helperPathForOtherUsers(name), arguments, environment, timeoutMs);
}

} // namespace ov::test
