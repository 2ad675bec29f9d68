/*
 * Counts the warnings and errors in today's log of each own service and sends the totals as two
 * maps. refresh calls countServiceLog per service, which feeds the file block by block to a
 * LabelCounter. The counter carries its column and partial label from one block to the next, so a
 * block may end anywhere in a line. A service whose log cannot be opened is absent from both maps
 * instead of showing zero.
 */
#include "vigil/vigillogparser.h"

#include "vigil/vigilclock.h"

#include "base/paths.h"
#include "system/processes.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstring>

namespace {

// The logger's line prefix "dd.MM.yyyy hh:mm:ss:zzz - " and the width of the
// level label after it.
constexpr int labelStart = 26;
// "WARNING:" fills all 8 bytes; the shorter "ERROR:" may start at any of the first three.
constexpr int labelWidth = 8;

} // namespace

VigilLogParser::VigilLogParser(QObject *parent)
    : QObject(parent)
{
}

namespace {

// The counts of one file, read in blocks: a log of a busy day is large, and
// only the few label bytes of each line matter.
class LabelCounter
{
public:
    void add(const char *data, qint64 size)
    {
        qint64 pos = 0;
        while (pos < size) {
            const auto *newline = static_cast<const char *>(std::memchr(data + pos, '\n', size_t(size - pos)));
            const qint64 end = newline ? newline - data : size;
            takeLabelBytes(data + pos, end - pos);
            if (!newline)
                break;
            endLine();
            pos = end + 1;
        }
    }

    void finish()
    {
        // Counts a last line that has no newline; column 0 means nothing is pending.
        if (m_column > 0)
            endLine();
    }

    int warnings() const { return m_warnings; }
    int errors() const { return m_errors; }

private:
    void takeLabelBytes(const char *segment, qint64 length)
    {
        // Clips the label window, columns 26 to 33, to this segment. If a block ends 30 bytes into
        // a line, the first call copies 4 bytes; the next starts with m_column 30 and copies up to
        // 4 more. Past the window the loop does not run, so m_label never receives more than 8
        // bytes per line.
        const qint64 from = std::max<qint64>(labelStart - m_column, 0);
        const qint64 to = std::min<qint64>(labelStart + labelWidth - m_column, length);
        for (qint64 i = from; i < to; ++i)
            m_label[m_labelLength++] = segment[i];
        m_column += length;
    }

    bool labelContains(const char *word) const
    {
        // m_label has no terminating zero, so the search is bounded by m_labelLength; a line too
        // short for the word does not match.
        const int length = int(std::strlen(word));
        for (int at = 0; at + length <= m_labelLength; ++at) {
            if (std::memcmp(m_label + at, word, size_t(length)) == 0)
                return true;
        }
        return false;
    }

    void endLine()
    {
        if (labelContains("WARNING:"))
            ++m_warnings;
        else if (labelContains("ERROR:"))
            ++m_errors;
        m_column = 0;
        m_labelLength = 0;
    }

    char m_label[labelWidth] = {};
    int m_labelLength = 0;
    qint64 m_column = 0;
    int m_warnings = 0;
    int m_errors = 0;
};

} // namespace

// Writes the two outputs only on success; on false they keep the caller's values.
bool VigilLogParser::countServiceLog(const QString &service, const QDate &day, int *warnings, int *errors)
{
    const QString folder = QString::fromStdString(paths::getLogDir(service.toStdString()));
    if (!QDir(folder).exists())
        return false;
    QFile file(QDir(folder).filePath(day.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".log")));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return false;
    LabelCounter counter;
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 read = file.read(block.data(), block.size());
        if (read <= 0)
            break;
        counter.add(block.constData(), read);
    }
    counter.finish();
    *warnings = counter.warnings();
    *errors = counter.errors();
    return true;
}

void VigilLogParser::refresh()
{
    // Taken once, so a run across midnight reads the same day for every service.
    const QDate today = vigilclock::nowLocal().date();
    QMap<QString, int> warnings;
    QMap<QString, int> errors;
    for (const QString &service : SystemSpecific::getOwnServices()) {
        int warningCount = 0;
        int errorCount = 0;
        if (!countServiceLog(service, today, &warningCount, &errorCount))
            continue;
        warnings.insert(service, warningCount);
        errors.insert(service, errorCount);
    }
    emit serviceLogWarningsChanged(warnings);
    emit serviceLogErrorsChanged(errors);
    emit finished();
}
