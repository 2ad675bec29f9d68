/*
 * Keeps the server-contact state that the bus reads. The monitor's signal sets the connected flag,
 * while each reported contact restarts a timer and rewrites the stamp file. Age queries use the
 * timer first and turn to the file only while this process has had no contact.
 */
#include "downlink/dlstate.h"

#include "base/paths.h"
#include "downlink/dlnetclient.h"
#include "netclient/onlinestatemonitor.h"

#include <QDateTime>
#include <QFile>

Q_LOGGING_CATEGORY(lcDlState, "dbus.dlstate")

namespace {

const QString stampFormat = QStringLiteral("yyyy-MM-ddThh:mm:ss");

QString stampPath()
{
    return QString::fromStdString(paths::getLastServerConnectionFile());
}

DLState *theState = nullptr;

} // namespace

DLState::DLState(QObject *parent)
    : QDBusAbstractAdaptor(parent)
{
}

DLState *DLState::instance(QObject *parent)
{
    if (!theState) {
        theState = new DLState(parent);
        connect(OnlineStateMonitor::instance(), &OnlineStateMonitor::shouldDownloadChanged, theState,
                &DLState::updateIsConnected);
    }
    return theState;
}

void DLState::updateIsConnected(bool val)
{
    if (val != m_isConnected)
        emit isConnectedChanged(val);
    m_isConnected = val;
}

void DLState::updateConnectionTimer()
{
    // Makes the timer valid, so secsSinceLastConnection() stops reading the file for the rest of
    // this run, even if the write below fails.
    m_connectionTimer.restart();
    const QByteArray now = QDateTime::currentDateTime().toString(stampFormat).toLatin1();
    QFile stamp(stampPath());
    if (stamp.open(QIODevice::ReadWrite | QIODevice::Truncate))
        stamp.write(now);
}

qint64 DLState::secsSinceLastConnection() const
{
    // Whole seconds, rounded down: 1999 ms gives 1.
    if (m_connectionTimer.isValid())
        return m_connectionTimer.elapsed() / 1000;
    QFile stamp(stampPath());
    if (!stamp.open(QIODevice::ReadOnly))
        return -1;
    const QDateTime last = QDateTime::fromString(QString::fromLatin1(stamp.readAll()), stampFormat);
    if (!last.isValid())
        return 0;
    return last.secsTo(QDateTime::currentDateTime());
}

void DLState::sendMail(const QString &recipient, const QString &subject, const QString &content)
{
    qCInfo(lcDlState, "Sending mail to recipient '%s'", qUtf8Printable(recipient));
    qCDebug(lcDlState, "Subject: %s", qUtf8Printable(subject));
    qCDebug(lcDlState, "Content: %s", qUtf8Printable(content));
    // The caller learns nothing of the outcome.
    (void)sendServerMail(recipient, subject, content);
}

// Does nothing until instance() has made the object. The slot is looked up by name at run time, so
// a rename of updateConnectionTimer() must change the string too; the compiler does not check it.
void requestConnectionTimerUpdate()
{
    // Made on the main thread at start-up; never made here, on a caller's
    // thread.
    if (theState)
        QMetaObject::invokeMethod(theState, "updateConnectionTimer", Qt::AutoConnection);
}
