#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace ov::test {

// What a program's test runner prints, collected as it comes: its log on
// standard error, one line each, and on standard output the lines of its
// machine recorder ("machine: <what>", kept without the prefix); its other
// standard output (a crash's stack trace goes there) is kept apart.
class RunnerOutput
{
public:
    void read(QProcess &process)
    {
        split(m_partialErr, process.readAllStandardError(), m_log);
        QStringList out;
        split(m_partialOut, process.readAllStandardOutput(), out);
        for (const QString &line : qAsConst(out))
            if (line.startsWith(QLatin1String("machine: ")))
                m_machine.append(line.mid(9));
            else
                m_other.append(line);
    }

    const QStringList &log() const { return m_log; }
    const QStringList &machine() const { return m_machine; }
    const QStringList &otherOutput() const { return m_other; }

private:
    static void split(QByteArray &partial, const QByteArray &data, QStringList &lines)
    {
        partial += data;
        int end;
        while ((end = partial.indexOf('\n')) >= 0) {
            lines.append(QString::fromUtf8(partial.left(end)));
            partial.remove(0, end + 1);
        }
    }

    QByteArray m_partialErr;
    QByteArray m_partialOut;
    QStringList m_log;
    QStringList m_machine;
    QStringList m_other;
};

} // namespace ov::test
