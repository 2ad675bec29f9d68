/*
 * Connects Qt's logging to Logger in two stages: category rules drop messages first, then the
 * handler passes on what is left. The rules are a snapshot of the logger's level, so set the level
 * before calling installLogging; a later change leaves the filters as they were.
 */
#include "runtime/logging.h"

#include "runtime/logger.h"

#include <QLoggingCategory>

#include <cstdlib>

void qtMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    QString text = message;
    const char *category = context.category;
    if (category && *category && qstrcmp(category, "default") != 0)
        text.prepend(QLatin1String(category) + QLatin1String(": "));

    int level = 4;
    switch (type) {
    case QtDebugMsg: level = 4; break;
    case QtInfoMsg: level = 2; break;
    case QtWarningMsg: level = 1; break;
    case QtCriticalMsg:
    case QtFatalMsg:
        level = 0;
        break;
    }
    Logger::logQString(level, text, true);
    // The reason goes to the log before the program ends.
    if (type == QtFatalMsg)
        std::abort();
}

QStringList defaultLogRules()
{
    const int level = Logger::level();
    QStringList rules;
    if (level == 0)
        rules << QStringLiteral("*.warning=false");
    else
        rules << QStringLiteral("default.warning=true") << QStringLiteral("qml.warning=true");
    // Info messages are written at level 2, so they are off below that. Level 3, for example,
    // turns on warnings and info and turns off debug, which needs 4.
    if (level == 0 || level == 1)
        rules << QStringLiteral("*.info=false");
    else
        rules << QStringLiteral("default.info=true") << QStringLiteral("qml.info=true");
    if (level >= 0 && level <= 3)
        rules << QStringLiteral("*.debug=false");
    else
        rules << QStringLiteral("default.debug=true") << QStringLiteral("qml.debug=true");
    // Presence alone counts here: even an empty value lifts the three rules.
    if (!std::getenv("OV_NETWORKMANAGER_LOG"))
        rules << QStringLiteral("networkmanager-qt.warning=false")
              << QStringLiteral("networkmanager-qt.info=false")
              << QStringLiteral("networkmanager-qt.debug=false");
    return rules;
}

void installLogging(const QStringList &extraRules)
{
    // Unlike the presence checks, a variable set to an empty value still installs the handler.
    const QByteArray toStderr = qgetenv("OV_QDEBUG_TO_STDERR");
    if (toStderr.isEmpty())
        qInstallMessageHandler(qtMessageHandler);
    if (qEnvironmentVariableIsSet("OV_QDEBUG_BACKTRACE"))
        qSetMessagePattern(QStringLiteral(
            "%{if-category}%{category}: %{endif}%{message} (%{file}:%{line}, %{function}) - %{backtrace}"));
    // In Qt the last matching rule wins, so the order of this sum matters: an extra "*.debug=true"
    // beats a default "*.debug=false".
    QLoggingCategory::setFilterRules((defaultLogRules() + extraRules).join(QLatin1Char('\n')));
}
