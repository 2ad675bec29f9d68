#pragma once

#include <QMutex>
#include <QStringList>
#include <QtGlobal>

// Keeps the messages of one logging category (all levels that are enabled)
// while it exists; the messages still reach the previous handler. One at a
// time per process.
class CategoryLines
{
public:
    explicit CategoryLines(const char *category)
    {
        QMutexLocker locker(&mutex());
        state().category = category;
        state().lines.clear();
        state().previous = qInstallMessageHandler(&CategoryLines::keep);
    }
    // Puts the previous handler back only while this one is installed: once
    // the test run has ended, its handler is gone too.
    ~CategoryLines()
    {
        const QtMessageHandler current = qInstallMessageHandler(state().previous);
        if (current != &CategoryLines::keep)
            qInstallMessageHandler(current);
    }
    CategoryLines(const CategoryLines &) = delete;
    CategoryLines &operator=(const CategoryLines &) = delete;

    QStringList lines() const
    {
        QMutexLocker locker(&mutex());
        return state().lines;
    }
    bool contains(const QString &line) const { return lines().contains(line); }
    void clear()
    {
        QMutexLocker locker(&mutex());
        state().lines.clear();
    }

private:
    struct State
    {
        const char *category = nullptr;
        QStringList lines;
        QtMessageHandler previous = nullptr;
    };
    static State &state()
    {
        static State s;
        return s;
    }
    static QMutex &mutex()
    {
        static QMutex m;
        return m;
    }
    static void keep(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        QtMessageHandler previous;
        {
            QMutexLocker locker(&mutex());
            if (context.category && qstrcmp(context.category, state().category) == 0)
                state().lines << text;
            previous = state().previous;
        }
        if (previous)
            previous(type, context, text);
    }
};
