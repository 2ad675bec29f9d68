/*
 * Runs the real web program as a child process on virtual X servers and judges it from outside: by
 * its windows, its pixels, its child processes, its log files and the requests it sends to a small
 * local HTTP server. initTestCase() brings up both X servers, each with a foreign window that
 * holds the focus. A test then calls start(), polls with windowOf() until the program's window is
 * viewable, and checks what it shows or logs. The processes a test starts are collected in
 * m_processes, and cleanup() ends them after every test row.
 */
#include "base/paths.h"
#include "testsupport/subprocess.h"
#include "testsupport/testmain.h"
#include "testsupport/xvfbdisplay.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <functional>
#include <memory>

namespace {

// The build has to define OV_WEB_PROGRAM as a string literal, because QStringLiteral accepts
// nothing else.
QString program()
{
    return QStringLiteral(OV_WEB_PROGRAM);
}

// A loopback HTTP server that answers every GET with the page registered for
// its path (404 otherwise) and keeps the request targets it saw.
class PageServer : public QObject
{
public:
    // One newConnection signal may stand for several waiting connections, hence the loop. The
    // socket is the context object of its own connections, so they end with it. Without a port
    // given, listen() takes a free one, which url() then reads back.
    PageServer()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { answer(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        m_server.listen(QHostAddress::LocalHost);
    }

    QString url(const QString &path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
    }
    void setPage(const QByteArray &path, const QByteArray &html) { m_pages.insert(path, html); }
    QList<QByteArray> targets() const { return m_targets; }

private:
    // Collects the request until the blank line that ends its head, since readyRead may bring it
    // in pieces. From "GET /page?a=1 HTTP/1.1" the target is "/page?a=1" and the path looked up is
    // "/page".
    void answer(QTcpSocket *socket)
    {
        QByteArray &head = m_heads[socket];
        head += socket->readAll();
        if (!head.contains("\r\n\r\n"))
            return;
        const QByteArray target = head.split(' ').value(1);
        // This ends the life of the reference head; target is a copy of its own and stays usable.
        // The entry must go because a later socket may get the same address.
        m_heads.remove(socket);
        // Noted before the lookup, so a test can wait for a path that has no page.
        m_targets.append(target);
        const QByteArray path = target.split('?').value(0);
        const bool known = m_pages.contains(path);
        const QByteArray body = known ? m_pages.value(path) : QByteArray("not here");
        socket->write(QByteArray(known ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 404 Not Found\r\n")
                      + "Content-Type: text/html\r\nCache-Control: no-store\r\nConnection: close\r\n"
                      + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        // Closes only after the bytes written above have been sent.
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QHash<QByteArray, QByteArray> m_pages;
    QHash<QTcpSocket *, QByteArray> m_heads;
    QList<QByteArray> m_targets;
};

// The one value of a window's property of 32-bit items, 0 without one.
unsigned long propertyValue(Display *display, Window window, Atom property, Atom expectedType)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long rest = 0;
    unsigned char *data = nullptr;
    unsigned long value = 0;
    // Asks for a single item. When the type differs from the expected one, Xlib reports no items,
    // so the value stays 0.
    if (XGetWindowProperty(display, window, property, 0, 1, False, expectedType, &type, &format, &count, &rest, &data)
                == Success
        && data) {
        // Xlib hands out 32-bit items as an array of long, which is 64 bits wide on 64-bit Linux,
        // hence the cast. The buffer can exist with a count of 0 and has to be freed then too.
        if (count == 1)
            value = *reinterpret_cast<const unsigned long *>(data);
        XFree(data);
    }
    return value;
}

} // namespace

// The program under two X servers. "desktop": one 1920x1080 display with
// openbox, where activation and the page tests run. "two displays": 1920x1080
// and 1280x1024 without a window manager, so that the window keeps the
// geometry the program gives it. Qt makes one screen per RandR output and
// Xvfb has only one, so these are two X screens joined by Xinerama without
// RandR; Xvfb puts both heads at 0,0, so a display shows in a window's size,
// not its place.
class TestOvWeb : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void shortVersion();
    void blackScreenAsTheDisplayControllerStartsIt_data();
    void blackScreenAsTheDisplayControllerStartsIt();
    void placement_data();
    void placement();
    void cleanCacheRemovesTheCacheFolder();
    void getParameterReachesTheServer();
    void scriptDialogsDoNotBlockThePage();
    void fileDialogIsRefusedAndScriptWindowsNotOpened();
    void proxyPasswordStaysOutOfLogsAndProcessList_data();
    void proxyPasswordStaysOutOfLogsAndProcessList();

private:
    // One X server with the test's own connection to it. startServer() fills it and
    // cleanupTestCase() closes the connection, which stays null when the start failed early.
    struct Server
    {
        std::unique_ptr<ov::test::XvfbDisplay> x;
        Display *display = nullptr;
        // A window of someone else that has the focus, as the player would.
        Window other = 0;
        bool windowManager = false;
    };

    bool startServer(Server *server, const QStringList &arguments, bool windowManager);
    // What the window manager and the X server make of the window "other".
    QString windowState(const Server &server);
    Server &server(bool desktop) { return desktop ? m_desktop : m_twoDisplays; }
    QProcess *start(const Server &server, const QStringList &arguments, const QProcessEnvironment &extra = {});
    // The viewable top-level window of the process, 0 while there is none.
    Window windowOf(const Server &server, qint64 pid);
    QRect geometryOf(const Server &server, Window window);
    // The window manager's active window, or without one the input focus.
    Window focusOf(const Server &server);
    bool isAllBlack(const Server &server, Window window);
    QStringList childPrograms(qint64 pid);
    // A left click at a point of the window, through the window system as a
    // pointer would send it.
    void click(const Server &server, Window window, const QPoint &point);
    QString logText();

    Server m_desktop;
    Server m_twoDisplays;
    // Holds the processes by pointer, so what start() returned stays valid while the vector grows,
    // until cleanup() clears it.
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

// Starts the X server, opens a connection to it, maps the window "other" and gives it the focus.
// False as soon as one step fails; a warning then tells the state, except when only the connection
// could not be opened.
bool TestOvWeb::startServer(Server *server, const QStringList &arguments, bool windowManager)
{
    server->windowManager = windowManager;
    server->x = std::make_unique<ov::test::XvfbDisplay>(arguments, windowManager);
    if (!server->x->isRunning()) {
        qWarning("%s", qPrintable(server->x->errorString()));
        return false;
    }
    server->display = XOpenDisplay(server->x->display().toLatin1().constData());
    if (!server->display)
        return false;
    Display *d = server->display;
    server->other = XCreateSimpleWindow(d, DefaultRootWindow(d), 50, 50, 200, 100, 0, 0, 0xffffff);
    XStoreName(d, server->other, "other");
    XMapWindow(d, server->other);
    XSync(d, False);
    // X refuses the input focus to a window that is not viewable, so this wait has to come before
    // the focus request.
    if (!QTest::qWaitFor([&] { return !geometryOf(*server, server->other).isEmpty(); }, 30000)) {
        qWarning("The window \"other\" never became viewable: %s", qPrintable(windowState(*server)));
        return false;
    }
    // The window manager may not manage the window yet when first asked: the
    // request is sent again until the focus is there.
    const auto focus = [&] {
        // A window manager decides about activation itself, so it is asked with the EWMH client
        // message, sent to the root window with the two substructure masks. The 2 is the source
        // indication for a pager, which stands for a direct wish of the user.
        if (windowManager) {
            XEvent activate{};
            activate.xclient.type = ClientMessage;
            activate.xclient.window = server->other;
            activate.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
            activate.xclient.format = 32;
            activate.xclient.data.l[0] = 2;
            XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &activate);
        } else {
            XSetInputFocus(d, server->other, RevertToParent, CurrentTime);
        }
        XSync(d, False);
        return focusOf(*server) == server->other;
    };
    if (!QTest::qWaitFor(focus, 30000)) {
        qWarning("The focus never came to the window \"other\": %s", qPrintable(windowState(*server)));
        return false;
    }
    return true;
}

// Describes the window "other" for the warnings of startServer(). A failed query does not stop it:
// the size and the map state then read "unknown", and the ids keep their initial 0.
QString TestOvWeb::windowState(const Server &server)
{
    Display *d = server.display;
    XWindowAttributes attributes{};
    const bool known = XGetWindowAttributes(d, server.other, &attributes);
    Window root = 0;
    Window parent = 0;
    Window *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(d, server.other, &root, &parent, &children, &count) && children)
        XFree(children);
    Window inputFocus = 0;
    int revert = 0;
    XGetInputFocus(d, &inputFocus, &revert);
    const Atom wmState = XInternAtom(d, "WM_STATE", False);
    const Atom active = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
    QString text = QStringLiteral("window 0x%1, %2, map state %3, parent 0x%4 (root 0x%5), WM_STATE %6, "
                                  "active window 0x%7, input focus 0x%8")
                       .arg(server.other, 0, 16)
                       .arg(known ? QStringLiteral("%1x%2").arg(attributes.width).arg(attributes.height)
                                  : QStringLiteral("unknown"))
                       .arg(!known                                     ? QStringLiteral("unknown")
                                : attributes.map_state == IsViewable   ? QStringLiteral("viewable")
                                : attributes.map_state == IsUnviewable ? QStringLiteral("unviewable")
                                                                       : QStringLiteral("unmapped"))
                       .arg(parent, 0, 16)
                       .arg(DefaultRootWindow(d), 0, 16)
                       .arg(propertyValue(d, server.other, wmState, wmState))
                       .arg(propertyValue(d, DefaultRootWindow(d), active, XA_WINDOW), 0, 16)
                       .arg(inputFocus, 0, 16);
    // The two-argument arg() fills both places in one pass, so a percent sign in the window
    // manager's output is not taken for a place marker.
    if (server.windowManager)
        text += QStringLiteral("; openbox %1: %2")
                    .arg(server.x->isWindowManagerRunning() ? QStringLiteral("runs") : QStringLiteral("ended"),
                         server.x->windowManagerOutput());
    return text;
}

// The error handler has to be set before the first X request, because Xlib's default handler ends
// the whole test process. With this one a failed request just returns its failure value, which the
// helpers check.
void TestOvWeb::initTestCase()
{
    // A window that goes away between two requests is no failure here.
    XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
    // A failure here makes Qt Test skip the test functions, but cleanupTestCase() still runs.
    QVERIFY(startServer(&m_desktop, {QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1920x1080x24")},
                        true));
    QVERIFY(startServer(&m_twoDisplays,
                        {QStringLiteral("+xinerama"), QStringLiteral("-extension"), QStringLiteral("RANDR"),
                         QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1920x1080x24"),
                         QStringLiteral("-screen"), QStringLiteral("1"), QStringLiteral("1280x1024x24")},
                        false));
}

void TestOvWeb::cleanupTestCase()
{
    // The programs go before the X connections are closed; the servers themselves end later, with
    // the members that own them.
    m_processes.clear();
    for (Server *server : {&m_desktop, &m_twoDisplays}) {
        if (server->display)
            XCloseDisplay(server->display);
    }
}

// Runs after each data row, also when a check failed and left the test function early; so the
// tests need not stop their programs themselves. A program gets 10 seconds to end on the polite
// request, then it is killed.
void TestOvWeb::cleanup()
{
    for (auto &process : m_processes) {
        if (process->state() != QProcess::NotRunning) {
            process->terminate();
            if (!process->waitForFinished(10000)) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
    }
    m_processes.clear();
}

// Starts the program on the given server and keeps ownership; the caller must not delete the
// result. Its error output goes to that of the test, where it helps to explain a failure.
QProcess *TestOvWeb::start(const Server &server, const QStringList &arguments, const QProcessEnvironment &extra)
{
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment env = server.x->environment();
    // Values in extra replace those of the same name from the server's environment.
    env.insert(extra);
    process->setProcessEnvironment(env);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(program(), arguments);
    // The process id is known only once the process has started, and the tests look windows up by
    // it.
    process->waitForStarted();
    m_processes.push_back(std::move(process));
    return m_processes.back().get();
}

// Finds the window by the _NET_WM_PID property that toolkits such as Qt set. It searches the tree
// from the root downwards and takes the first viewable match, so helper windows that are never
// mapped are passed over.
Window TestOvWeb::windowOf(const Server &server, qint64 pid)
{
    Display *d = server.display;
    const Atom wmPid = XInternAtom(d, "_NET_WM_PID", False);
    const auto pidOf = [&](Window window) { return qint64(propertyValue(d, window, wmPid, XA_CARDINAL)); };
    // Without a window manager the program's windows are children of the
    // root; with one, children of its frames.
    const std::function<Window(Window, int)> search = [&](Window parent, int depth) -> Window {
        Window root = 0;
        Window parentOut = 0;
        Window *children = nullptr;
        unsigned int count = 0;
        Window found = 0;
        if (!XQueryTree(d, parent, &root, &parentOut, &children, &count))
            return 0;
        for (unsigned int i = 0; i < count && !found; ++i) {
            // A window with the right pid that is not viewable is no match, but its children are
            // still searched while depth allows.
            if (pidOf(children[i]) == pid && !geometryOf(server, children[i]).isEmpty())
                found = children[i];
            else if (depth > 0)
                found = search(children[i], depth - 1);
        }
        if (children)
            XFree(children);
        return found;
    };
    // Depth 2 looks at three levels: the children of the root, their children, and the children of
    // those.
    return search(DefaultRootWindow(d), 2);
}

// The rectangle of a window's contents in root coordinates, without a frame. It is empty when the
// window is gone, not viewable or input-only, and the other helpers use that emptiness as their
// test for "not on show".
QRect TestOvWeb::geometryOf(const Server &server, Window window)
{
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(server.display, window, &attributes) || attributes.map_state != IsViewable
        || attributes.c_class != InputOutput)
        return QRect();
    int x = 0;
    int y = 0;
    Window child = 0;
    // The position in the attributes is relative to the parent, which is a frame under a window
    // manager, so the window's origin is translated to the root.
    XTranslateCoordinates(server.display, window, DefaultRootWindow(server.display), 0, 0, &x, &y, &child);
    return QRect(x, y, attributes.width, attributes.height);
}

// Without a window manager nobody maintains _NET_ACTIVE_WINDOW, so the X input focus is asked
// instead. The property gives 0 when no window is active.
Window TestOvWeb::focusOf(const Server &server)
{
    Display *d = server.display;
    if (!server.windowManager) {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(d, &focus, &revert);
        return focus;
    }
    return Window(propertyValue(d, DefaultRootWindow(d), XInternAtom(d, "_NET_ACTIVE_WINDOW", False), XA_WINDOW));
}

// Samples each 7th pixel in both directions: for 1280x1024 that is 183 by 147 points, 26901
// instead of 1310720. Something smaller than the grid can lie between the points unseen. A window
// not on show or an image that cannot be read counts as not black, so callers can poll.
bool TestOvWeb::isAllBlack(const Server &server, Window window)
{
    const QRect area = geometryOf(server, window);
    if (area.isEmpty())
        return false;
    XImage *image = XGetImage(server.display, window, 0, 0, unsigned(area.width()), unsigned(area.height()),
                              AllPlanes, ZPixmap);
    if (!image)
        return false;
    bool black = true;
    for (int y = 0; y < area.height() && black; y += 7) {
        // The mask keeps the three colour bytes; the fourth byte of a 24-bit pixel carries no
        // colour.
        for (int x = 0; x < area.width() && black; x += 7)
            black = (XGetPixel(image, x, y) & 0xffffff) == 0;
    }
    XDestroyImage(image);
    return black;
}

// Names the executables of the direct children of pid; grandchildren are not included. Entries of
// /proc without a readable stat file, such as a process that has just ended, are skipped.
QStringList TestOvWeb::childPrograms(qint64 pid)
{
    QStringList names;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // The program name in parentheses may itself hold spaces or parentheses, so the fields are
        // counted from the last closing one. "42 (a b) S 7 1" leaves "S 7 1", where field 0 is the
        // state and field 1 the parent's pid.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.value(1).toLongLong() == pid)
            names.append(QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(entry))).fileName());
    }
    return names;
}

void TestOvWeb::click(const Server &server, Window window, const QPoint &point)
{
    for (int type : {ButtonPress, ButtonRelease}) {
        XEvent event{};
        event.xbutton.type = type;
        event.xbutton.display = server.display;
        event.xbutton.window = window;
        event.xbutton.root = DefaultRootWindow(server.display);
        event.xbutton.x = point.x();
        event.xbutton.y = point.y();
        event.xbutton.button = Button1;
        event.xbutton.same_screen = True;
        // X reports the buttons as they were just before the event: none at the press, button 1 at
        // the release.
        event.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
        event.xbutton.time = CurrentTime;
        XSendEvent(server.display, window, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &event);
    }
    // Sends the queued events now and waits until the server has processed them.
    XSync(server.display, False);
}

// Reads all files below the logs folder anew on each call, so a test can poll it while the program
// is still writing.
QString TestOvWeb::logText()
{
    QString text;
    QDirIterator files(QString::fromStdString(paths::getLogsDir()), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly))
            text += QString::fromUtf8(file.readAll());
    }
    return text;
}

// The comparison is exact, so the output may not even end with a line break. The expected text has
// to change together with the program's version.
void TestOvWeb::shortVersion()
{
    const ov::test::ProcessResult result =
        ov::test::runProgram(program(), {QStringLiteral("-c")}, m_desktop.x->environment());
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.standardOutput, QByteArray("11.3.2"));
}

// Both rows ask for display 2. Where only one display exists, the program has to fall back to that
// one.
void TestOvWeb::blackScreenAsTheDisplayControllerStartsIt_data()
{
    QTest::addColumn<bool>("desktop");
    QTest::addColumn<QRect>("geometry");
    QTest::newRow("two displays: the second") << false << QRect(0, 0, 1280, 1024);
    QTest::newRow("desktop with one display: the first") << true << QRect(0, 0, 1920, 1080);
}

void TestOvWeb::blackScreenAsTheDisplayControllerStartsIt()
{
    QFETCH(bool, desktop);
    QFETCH(QRect, geometry);
    const Server &x = server(desktop);
    const Window before = focusOf(x);
    // Makes sure the focus is where the later comparison expects it; otherwise that comparison
    // would prove nothing.
    QCOMPARE(before, x.other);
    // Exactly the display controller's arguments: number and option in one.
    QProcess *web = start(x, {QStringLiteral("--screenNr 2"), QStringLiteral("--blackscreen")});
    QTRY_VERIFY_WITH_TIMEOUT(windowOf(x, web->processId()) != 0, 20000);
    const Window window = windowOf(x, web->processId());
    // The window may be shown before it has its final size or has painted, so both are waited for.
    QTRY_COMPARE_WITH_TIMEOUT(geometryOf(x, window), geometry, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(isAllBlack(x, window), 10000);
    // Checked only after the window is up and black, when it has had the time to take the focus
    // wrongly.
    QCOMPARE(focusOf(x), before);
    // The black screen has to do without the web engine, whose helper process would show up among
    // the children.
    QVERIFY2(!childPrograms(web->processId()).contains(QStringLiteral("QtWebEngineProcess")),
             qPrintable(childPrograms(web->processId()).join(QLatin1Char(' '))));
}

// In the first row 100 + 800 is within 1280 and 50 + 600 within 1024, so the rectangle is kept. In
// the second 1500 is more than 1280, and in the third 1920 equals the display's width; either
// gives full screen although the height of 600 would fit. The last row names display 5 of two.
void TestOvWeb::placement_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QRect>("geometry");
    QTest::newRow("rectangle on the second display")
            << QStringList{QStringLiteral("--posX"), QStringLiteral("100"), QStringLiteral("--posY"),
                           QStringLiteral("50"), QStringLiteral("--width"), QStringLiteral("800"),
                           QStringLiteral("--height"), QStringLiteral("600"), QStringLiteral("--screenNr"),
                           QStringLiteral("2")}
            << QRect(100, 50, 800, 600);
    QTest::newRow("second display, too wide for it: full screen there")
            << QStringList{QStringLiteral("--width"), QStringLiteral("1500"), QStringLiteral("--height"),
                           QStringLiteral("600"), QStringLiteral("--screenNr"), QStringLiteral("2")}
            << QRect(0, 0, 1280, 1024);
    QTest::newRow("as wide as the display: full screen")
            << QStringList{QStringLiteral("--width"), QStringLiteral("1920"), QStringLiteral("--height"),
                           QStringLiteral("600")}
            << QRect(0, 0, 1920, 1080);
    QTest::newRow("no such display: the first") << QStringList{QStringLiteral("--screenNr"), QStringLiteral("5")}
                                                << QRect(0, 0, 1920, 1080);
}

void TestOvWeb::placement()
{
    // Without a URL the program shows its black QML window.
    QFETCH(QStringList, arguments);
    // Compared exactly, which works because this server has no window manager that could move or
    // resize the window.
    QFETCH(QRect, geometry);
    QProcess *web = start(m_twoDisplays, arguments);
    QTRY_VERIFY_WITH_TIMEOUT(windowOf(m_twoDisplays, web->processId()) != 0, 20000);
    const Window window = windowOf(m_twoDisplays, web->processId());
    QTRY_COMPARE_WITH_TIMEOUT(geometryOf(m_twoDisplays, window), geometry, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(isAllBlack(m_twoDisplays, window), 10000);
}

// Two runs against the same folder: option value 0 has to leave the planted file alone, value 1
// has to remove the folder as a whole. The paths are joined without a separator, so the cache path
// must end with one.
void TestOvWeb::cleanCacheRemovesTheCacheFolder()
{
    const QString cache = QString::fromStdString(paths::getCacheSubDir("ovWeb"));
    QVERIFY(QDir().mkpath(cache + QStringLiteral("inner")));
    QFile old(cache + QStringLiteral("inner/old"));
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.close();
    QProcess *kept = start(m_desktop, {QStringLiteral("--cleanCache"), QStringLiteral("0"), QStringLiteral("--blackscreen")});
    QTRY_VERIFY_WITH_TIMEOUT(windowOf(m_desktop, kept->processId()) != 0, 20000);
    QVERIFY(QFile::exists(old.fileName()));
    QProcess *cleaned = start(m_desktop, {QStringLiteral("--cleanCache"), QStringLiteral("1"), QStringLiteral("--blackscreen")});
    QTRY_VERIFY_WITH_TIMEOUT(windowOf(m_desktop, cleaned->processId()) != 0, 20000);
    // Checked once and without waiting: the folder has to be gone by the time the window appears.
    QVERIFY(!QFileInfo::exists(cache));
}

void TestOvWeb::getParameterReachesTheServer()
{
    PageServer server;
    server.setPage("/page", "<html><body>page</body></html>");
    start(m_desktop, {QStringLiteral("--url"), server.url(QStringLiteral("/page")), QStringLiteral("--get"), QStringLiteral("a=1")});
    // The server keeps the whole target, so this match proves that the parameter was appended as a
    // query. The long limit leaves room for the web engine to start.
    QTRY_VERIFY_WITH_TIMEOUT(server.targets().contains("/page?a=1"), 60000);
}

void TestOvWeb::scriptDialogsDoNotBlockThePage()
{
    PageServer server;
    // alert() and confirm() hold a script until they are answered. The request for /after
    // therefore arrives only if the program answers both without a user.
    server.setPage("/alert", "<html><body><script>alert('hi'); confirm('sure?'); fetch('/after');</script></body></html>");
    server.setPage("/after", "done");
    QProcess *web = start(m_desktop, {QStringLiteral("--url"), server.url(QStringLiteral("/alert"))});
    QTRY_VERIFY_WITH_TIMEOUT(server.targets().contains("/after"), 60000);
    // The alert's text has to reach the log, which another process writes, so it is polled.
    QTRY_VERIFY_WITH_TIMEOUT(logText().contains(QLatin1String(": hi")), 10000);
    QVERIFY(web->state() == QProcess::Running);
}

void TestOvWeb::fileDialogIsRefusedAndScriptWindowsNotOpened()
{
    PageServer server;
    // The file chooser opens only on a user's click: the test clicks the
    // input, which fills the page. The page's own window.open has no click
    // behind it.
    server.setPage("/page",
                   "<html><body style='margin:0'><input type='file' id='f' style='width:100%;height:100%'>"
                   "<script>window.open('/popup'); fetch('/loaded');</script></body></html>");
    QProcess *web = start(m_desktop, {QStringLiteral("--url"), server.url(QStringLiteral("/page"))});
    QTRY_VERIFY_WITH_TIMEOUT(server.targets().contains("/loaded"), 60000);
    const Window window = windowOf(m_desktop, web->processId());
    // The page has already loaded, so the window must be there; without it the clicks below would
    // have no target.
    QVERIFY(window);
    // Clicked until the page has laid the input out.
    QTRY_VERIFY_WITH_TIMEOUT(
            (click(m_desktop, window, QPoint(400, 300)),
             logText().contains(QLatin1String("Webpage requested file dialog. This is unsupported."))),
            20000);
    // The script calls window.open before it fetches /loaded, and the wait for the file dialog has
    // passed since, so a popup would have left its request or its log line by now.
    QVERIFY(!server.targets().contains("/popup"));
    QVERIFY(!logText().contains(QLatin1String("Webpage requested new view to: ")));
    QCOMPARE(web->state(), QProcess::Running);
}

// The password can come as an argument or through the environment; each way has its own row.
void TestOvWeb::proxyPasswordStaysOutOfLogsAndProcessList_data()
{
    QTest::addColumn<bool>("onCommandLine");
    QTest::newRow("-p") << true;
    QTest::newRow("OV_PROXY_PASS") << false;
}

void TestOvWeb::proxyPasswordStaysOutOfLogsAndProcessList()
{
    QFETCH(bool, onCommandLine);
    // Each row has its own password, so a find in the log points to the row that leaked it.
    const QString secret = QStringLiteral("s3cr3t-%1").arg(onCommandLine ? 1 : 2);
    QStringList arguments{QStringLiteral("--proxy"), QStringLiteral("127.0.0.1:notaport"), QStringLiteral("-n"),
                          QStringLiteral("someone")};
    QProcessEnvironment extra;
    if (onCommandLine)
        arguments << QStringLiteral("-p") << secret;
    else
        extra.insert(QStringLiteral("OV_PROXY_PASS"), secret);
    QProcess *web = start(m_desktop, arguments, extra);
    // The process list is read only once the window is up, which gives the program the time to
    // take the password out of its arguments.
    QTRY_VERIFY_WITH_TIMEOUT(windowOf(m_desktop, web->processId()) != 0, 20000);
    QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(web->processId()));
    QVERIFY(commandLine.open(QIODevice::ReadOnly));
    QVERIFY(!commandLine.readAll().contains(secret.toUtf8()));
    // The port is no number, so the program has to reject the proxy with this message. Waiting for
    // it makes sure the proxy settings were handled before the log is searched for the password.
    QTRY_VERIFY_WITH_TIMEOUT(logText().contains(QLatin1String("Invalid proxy specified")), 10000);
    QVERIFY(!logText().contains(secret));
}

// The test class is declared in this source file, so the code moc generates for it has to be
// included here, after the class.
OV_TEST_MAIN(TestOvWeb)
#include "tst_ovweb.moc"
