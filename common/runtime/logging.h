#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

// Routes Qt's messages into the Logger: "category: message" (no name for the
// default category), debug 4, info 2, warning 1, critical 0; always forced,
// since the category rules already filtered them. A fatal message aborts.
void qtMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);

// The category filter rules that follow from the logger's current level.
QStringList defaultLogRules();

// Installs the handler (unless OV_QDEBUG_TO_STDERR is set), the message
// pattern for OV_QDEBUG_BACKTRACE and the rules: defaultLogRules() followed by
// extraRules, so that LOGRULES entries override the defaults.
void installLogging(const QStringList &extraRules = {});
