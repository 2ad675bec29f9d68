#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

// What a system-log reader plug-in offers the watchdog. The plug-in's root
// object implements it; the watchdog hands it a bookmark and handlers and
// writes what it delivers. The order of the virtual functions is part of the
// plug-in's binary interface: append, never reorder.
//
// The handlers may be called from any thread of the plug-in.
class SystemLogReader
{
public:
    struct LogMessage
    {
        QString logName; // one of logNames()
        QDateTime time;  // may be invalid
        QString text;
    };

    virtual ~SystemLogReader() = default;

    // Delivers the entries after bookmark (invalid: none yet) through the
    // message handler. True when it need not be called again; false to be
    // called again after a pause. May block as long as it likes, but should
    // return soon after stop().
    virtual bool readLog(const QDateTime &bookmark) = 0;
    virtual void stop() = 0;
    // Called once per entry.
    virtual void setMessageHandler(std::function<void(const LogMessage &)> handler) = 0;
    // Called when the daily files are to be opened anew (named by the date of
    // that moment).
    virtual void setReopenHandler(std::function<void()> handler) = 0;
    // The names of the logs it delivers; each names a folder of its own under
    // the logs folder.
    virtual QStringList logNames() = 0;
};

Q_DECLARE_METATYPE(SystemLogReader::LogMessage)

#define SystemLogReader_iid "com.orvanta.plugin.InputPluginInterface"
Q_DECLARE_INTERFACE(SystemLogReader, SystemLogReader_iid)
