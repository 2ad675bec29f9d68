/*
 * Runs an Xorg server on the dummy driver and gives each requested size an output of its own, in a
 * row from left to right. The constructor does everything in a fixed order: it writes xorg.conf
 * into the temporary folder, starts the server on it, then drives xrandr against the new display.
 * A step that fails leaves its text in m_error and the object not running, so callers ask
 * isRunning() after construction. The layout counts as done only when the server's own resource
 * list shows as many active outputs as were asked for.
 */
#include "testsupport/xorgdisplay.h"

#include <QFile>
#include <QProcess>
#include <QSaveFile>

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace ov::test {

namespace {

// Debian installs the server itself here; /usr/bin/Xorg may be the wrapper
// that insists on a console.
QString serverProgram()
{
    const QString server = QStringLiteral("/usr/lib/xorg/Xorg");
    return QFile::exists(server) ? server : QStringLiteral("Xorg");
}

// The configuration and the xrandr calls both name modes through this, so outputs of equal size
// share one mode: 1280 by 1024 is "1280x1024" everywhere.
QString modeName(const QSize &size)
{
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

// The timings of a 60 Hz mode of that size (a mode line without its name):
// the dummy driver shows only the visible size, but checks the timings
// against the monitor's ranges.
QStringList modeTimings(const QSize &size)
{
    // For 1920x1080 the totals are 2080 and 1115, so the clock is 2080 * 1115 * 60 / 1e6 = 139.15
    // MHz and the line rate 66.9 kHz, inside the HorizSync range of the configuration.
    const int hTotal = size.width() + 160;
    const int vTotal = size.height() + 35;
    // The cast comes first so that the whole product is floating point; in int a very large size
    // would overflow.
    const double clockMHz = double(hTotal) * vTotal * 60 / 1e6;
    QStringList timings{QString::number(clockMHz, 'f', 2)};
    // Mode line order, first across, then down: visible size, sync start, sync end, total.
    // 1920x1080 gives 1920 1968 2000 2080 1080 1083 1088 1115.
    for (int value : {size.width(), size.width() + 48, size.width() + 80, hTotal, size.height(), size.height() + 3,
                      size.height() + 8, vTotal})
        timings << QString::number(value);
    return timings << QStringLiteral("+hsync") << QStringLiteral("-vsync");
}

} // namespace

XorgDisplay::XorgDisplay(const QList<QSize> &outputs)
{
    if (!m_files.isValid()) {
        m_error = QStringLiteral("Couldn't create a folder for Xorg: %1").arg(m_files.errorString());
        return;
    }
    // Has to come before the next steps, which take outputs.first().
    if (outputs.isEmpty()) {
        m_error = QStringLiteral("No output to switch on");
        return;
    }
    if (!writeConfiguration(outputs))
        return;
    // No input devices from udev (there are none to share), no console
    // switches: the server needs neither a seat nor a terminal.
    const QStringList arguments{QStringLiteral("-config"),     m_files.filePath(QStringLiteral("xorg.conf")),
                                QStringLiteral("-logfile"),    m_files.filePath(QStringLiteral("Xorg.log")),
                                QStringLiteral("-novtswitch"), QStringLiteral("-sharevts")};
    if (!m_server.start(serverProgram(), arguments)) {
        // The server's standard error is discarded by XServerProcess, so its log is the place to
        // find its own reason.
        m_error = m_server.errorString() + QLatin1Char(' ') + logTail();
        return;
    }
    // The server must already accept clients here, as xrandr is one. If the layout fails, the
    // server is stopped at once and m_error keeps the reason.
    m_running = switchOutputsOn(outputs);
    if (!m_running)
        m_server.stop();
}

XorgDisplay::~XorgDisplay()
{
    m_server.stop();
}

QProcessEnvironment XorgDisplay::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return env;
}

bool XorgDisplay::writeConfiguration(const QList<QSize> &outputs)
{
    // The outputs stand in a row, so widths add up and the tallest sets the height: 1920x1080 and
    // 1280x1024 need 3200x1080, which makes 13500 + 4096 = 17596 KB of video memory. Small layouts
    // get the minimum of 16384.
    int width = 0;
    int height = 0;
    for (const QSize &size : outputs) {
        width += size.width();
        height = qMax(height, size.height());
    }
    const QSize &first = outputs.first();
    const QString modes =
        QStringLiteral("    Modeline \"%1\" %2\n").arg(modeName(first), modeTimings(first).join(QLatin1Char(' ')));
    // The frame buffer holds every output side by side (4 bytes a pixel).
    const int videoRamKb = qMax(16384, width * height * 4 / 1024 + 4096);
    // Virtual has the whole row's size from the start, because RandR can't enlarge the screen
    // beyond it later. Modes names the first output's mode, the one the Modeline above defines.
    const QString text = QStringLiteral("Section \"ServerFlags\"\n"
                                        "    Option \"AutoAddDevices\" \"false\"\n"
                                        "    Option \"AutoAddGPU\" \"false\"\n"
                                        "    Option \"AutoBindGPU\" \"false\"\n"
                                        "    Option \"DontVTSwitch\" \"true\"\n"
                                        "EndSection\n"
                                        "Section \"Monitor\"\n"
                                        "    Identifier \"monitor\"\n"
                                        "    HorizSync 5.0 - 1000.0\n"
                                        "    VertRefresh 5.0 - 200.0\n"
                                        "%1"
                                        "EndSection\n"
                                        "Section \"Device\"\n"
                                        "    Identifier \"dummy\"\n"
                                        "    Driver \"dummy\"\n"
                                        "    VideoRam %2\n"
                                        "EndSection\n"
                                        "Section \"Screen\"\n"
                                        "    Identifier \"screen\"\n"
                                        "    Device \"dummy\"\n"
                                        "    Monitor \"monitor\"\n"
                                        "    DefaultDepth 24\n"
                                        "    SubSection \"Display\"\n"
                                        "        Depth 24\n"
                                        "        Modes \"%3\"\n"
                                        "        Virtual %4 %5\n"
                                        "    EndSubSection\n"
                                        "EndSection\n")
                             .arg(modes)
                             .arg(videoRamKb)
                             .arg(modeName(outputs.first()))
                             .arg(width)
                             .arg(height);
    // The file appears under its name only with commit(), so the server can't be started on a
    // half-written configuration.
    QSaveFile file(m_files.filePath(QStringLiteral("xorg.conf")));
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit()) {
        m_error = QStringLiteral("Couldn't write the Xorg configuration: %1").arg(file.errorString());
        return false;
    }
    return true;
}

bool XorgDisplay::switchOutputsOn(const QList<QSize> &outputs)
{
    // The configuration's mode reaches the first output only; the others get
    // theirs through RandR, as an administrator would give them.
    QStringList known{modeName(outputs.first())};
    QStringList layout;
    for (int i = 0; i < outputs.size(); ++i) {
        const QString output = QStringLiteral("DUMMY%1").arg(i);
        const QString mode = modeName(outputs.at(i));
        // The server refuses a second mode of the same name. With 1920x1080, 1280x1024 and
        // 1280x1024 there is one --newmode, but an --addmode for each of the last two outputs.
        if (!known.contains(mode)) {
            if (!xrandr(QStringList{QStringLiteral("--newmode"), mode} + modeTimings(outputs.at(i))))
                return false;
            known << mode;
        }
        if (i > 0 && !xrandr({QStringLiteral("--addmode"), output, mode}))
            return false;
        // Collected for a single xrandr call, so that the outputs change together: "--output
        // DUMMY0 --mode 1920x1080 --output DUMMY1 --mode 1280x1024 --right-of DUMMY0".
        layout << QStringLiteral("--output") << output << QStringLiteral("--mode") << mode;
        if (i > 0)
            layout << QStringLiteral("--right-of") << QStringLiteral("DUMMY%1").arg(i - 1);
    }
    // After the layout change the server's current resources (what Qt reads
    // at its start) still show the first output alone, until a client asks
    // for the resources afresh, as a plain query does.
    if (!xrandr(layout) || !xrandr({QStringLiteral("--query")}))
        return false;
    const int active = activeOutputs();
    // A failed connection counts as -1 and so ends up here as well.
    if (active != outputs.size()) {
        m_error = QStringLiteral("Xorg shows %1 outputs, not %2").arg(active).arg(outputs.size());
        return false;
    }
    return true;
}

int XorgDisplay::activeOutputs() const
{
    Display *connection = XOpenDisplay(display().toLocal8Bit().constData());
    if (!connection)
        return -1;
    int active = 0;
    // The "Current" call returns what the server already holds without a new probe, so the count
    // tells what a client reading the same resources will see.
    if (XRRScreenResources *resources = XRRGetScreenResourcesCurrent(connection, DefaultRootWindow(connection))) {
        for (int i = 0; i < resources->noutput; ++i) {
            XRROutputInfo *info = XRRGetOutputInfo(connection, resources, resources->outputs[i]);
            // A connected output without a CRTC shows nothing, so both are required.
            if (info && info->connection == RR_Connected && info->crtc != None)
                ++active;
            if (info)
                XRRFreeOutputInfo(info);
        }
        XRRFreeScreenResources(resources);
    }
    XCloseDisplay(connection);
    return active;
}

// Blocks until xrandr has ended, at most 30 s. Both output channels are merged so that its
// complaints reach m_error.
bool XorgDisplay::xrandr(const QStringList &arguments)
{
    QProcess process;
    process.setProcessEnvironment(environment());
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("xrandr"), arguments);
    // The wait also fails when xrandr couldn't be started at all; errorString() then tells why.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        m_error = QStringLiteral("xrandr %1 failed: %2")
                      .arg(arguments.join(QLatin1Char(' ')),
                           process.errorString() + QLatin1Char(' ') + QString::fromLocal8Bit(process.readAll()));
        return false;
    }
    return true;
}

QString XorgDisplay::logTail() const
{
    QFile log(m_files.filePath(QStringLiteral("Xorg.log")));
    if (!log.open(QIODevice::ReadOnly))
        return QString();
    // The last 2000 bytes, or the whole log if it is shorter; the reason for a failed start stands
    // near the end.
    const QByteArray text = log.readAll();
    return QString::fromLocal8Bit(text.right(2000));
}

} // namespace ov::test
