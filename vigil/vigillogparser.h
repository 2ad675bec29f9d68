#pragma once

#include <QDate>
#include <QMap>
#include <QObject>
#include <QString>

// Counts the warning and error lines in each service's log file of today, on
// the model's log thread. Only the logger's level label is looked at (the 8
// characters after its 26-character time-stamp prefix), so a message text
// that mentions an error is not counted. Keeps nothing between parses.
class VigilLogParser : public QObject
{
    Q_OBJECT

public:
    explicit VigilLogParser(QObject *parent = nullptr);

    // Counts the file of day in the service's log folder. False (counts
    // untouched) when the folder or the file is missing or unreadable.
    static bool countServiceLog(const QString &service, const QDate &day, int *warnings, int *errors);

public slots:
    void refresh();

signals:
    void serviceLogWarningsChanged(const QMap<QString, int> &value);
    void serviceLogErrorsChanged(const QMap<QString, int> &value);
    void finished();
};
