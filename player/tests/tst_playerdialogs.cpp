// The window's dialogs and overlays in this process: the player's own QML
// and window classes, shown through the keys and the control interface as a
// technician or the web server reaches them, under a private X server.
#include "core/abstractsplit.h"
#include "core/playerconfig.h"
#include "core/playersettingkeys.h"
#include "localdb/statswriter.h"
#include "runtime/dailyaccesscode.h"
#include "shell/communicationmanager.h"
#include "shell/graphicsdetails.h"
#include "shell/playercontrol.h"
#include "shell/playerdetails.h"
#include "shell/playerinfo.h"
#include "shell/playerwindow.h"
#include "shell/qmlhelper.h"
#include "shell/windowcontroller.h"
#include "shell/windowworker.h"
#include "stores/anmwriter.h"

#include "player/content/tests/xvfbtestmain.h"
#include "testsupport/fakedownlink.h"
#include "testsupport/fakeprograms.h"
#include "testsupport/privatebus.h"

#include <QApplication>
#include <QDate>
#include <QFile>
#include <QFont>
#include <QMutex>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

const QByteArray accessKey = QByteArray(71, 'k');

// Every message of the process, to show that no entry of the password field
// is written anywhere. The player's threads log too: the record is guarded,
// and read as a copy.
QMutex messagesMutex;
QStringList recordedMessages;

QStringList messages()
{
    QMutexLocker locker(&messagesMutex);
    return recordedMessages;
}

void clearMessages()
{
    QMutexLocker locker(&messagesMutex);
    recordedMessages.clear();
}

QtMessageHandler previousHandler = nullptr;

void recordMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    {
        QMutexLocker locker(&messagesMutex);
        recordedMessages << text;
    }
    if (previousHandler)
        previousHandler(type, context, text);
}

// The texts of the visible text items below root, in item order.
QStringList shownTexts(QQuickItem *root)
{
    QStringList texts;
    if (!root || !root->isVisible())
        return texts;
    if (root->inherits("QQuickText"))
        texts << root->property("text").toString();
    for (QQuickItem *child : root->childItems())
        texts << shownTexts(child);
    return texts;
}

AbstractSplit *splitOf(QQuickItem *debugOverlay)
{
    return qobject_cast<AbstractSplit *>(qvariant_cast<QObject *>(debugOverlay->property("split")));
}

bool shows(QQuickItem *root, const QString &text)
{
    for (const QString &shown : shownTexts(root)) {
        if (shown.contains(text))
            return true;
    }
    return false;
}

} // namespace

class TestPlayerDialogs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void displayNumberFollowsTheControlInterface();
    void keysOverTheControlInterface();
    void infoDialogCycles();
    void infoDialogStartupForm();
    void downloadPageListsTheAgentsDownloads();
    void keyGates_data();
    void keyGates();
    void passwordRules_data();
    void passwordRules();
    void passwordFieldBringsTheKeyboard();
    void passwordDialogKeepsClearOfTheKeyboard_data();
    void passwordDialogKeepsClearOfTheKeyboard();
    void debugOverlaysOfTheSplits();
    void cleanupTestCase();

private:
    QQuickItem *item(const char *objectName) const;
    QList<QQuickItem *> splitOverlays() const;
    QQuickItem *keyboardIcon() const;
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    void setSetting(const QString &key, const QVariant &value);

    std::unique_ptr<ov::test::PrivateBus> m_bus;
    std::unique_ptr<FakePrograms> m_programs;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QString m_terminalMarker;
    // The settings a case changed, with their values before.
    QList<QPair<QString, QVariant>> m_changedSettings;
    PlayerWindow *m_window = nullptr;
};

void TestPlayerDialogs::initTestCase()
{
    previousHandler = qInstallMessageHandler(recordMessage);
    m_bus = std::make_unique<ov::test::PrivateBus>();
    QVERIFY2(m_bus->isRunning(), qPrintable(m_bus->errorString()));
    QVERIFY(writeAccessKey(accessKey));
    // The shell action starts the desktop's terminal: a stand-in that leaves
    // a mark for each start.
    m_programs = std::make_unique<FakePrograms>();
    m_terminalMarker = m_programs->folder() + QStringLiteral("/terminal-started");
    QVERIFY(m_programs->add(QStringLiteral("x-terminal-emulator"),
                            QStringLiteral("echo started >> '%1'\n").arg(m_terminalMarker)));

    WindowController::instance(QCoreApplication::instance())->setScreenNr(1);
    // The bus adaptors belong to the application object, as in the program.
    CommunicationManager::instance(QCoreApplication::instance());
    PlayerControl::instance(QCoreApplication::instance());
    PlayerDetails::instance(QCoreApplication::instance());
    GraphicsDetails::instance(QCoreApplication::instance());
    // The stores are opened here, as the program does, not first on the
    // statistics thread at exit.
    AnmWriter::instance()->loadPending(0);
    StatsWriter::instance()->open();
    m_engine = std::make_unique<QQmlApplicationEngine>();
    QVERIFY(QmlHelper::initialize(m_engine.get()));
    QTRY_VERIFY_WITH_TIMEOUT(WindowController::instance()->windowForScreen(1), 20000);
    m_window = WindowController::instance()->windowForScreen(1);
    QTRY_VERIFY_WITH_TIMEOUT(m_window->isExposed(), 20000);
    // Once the splits have started, the start of their ticks no longer
    // closes the information dialog.
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->worker()->visibleSplits(false).isEmpty()
                                 && m_window->worker()->visibleSplits(false).constFirst()->currentPlayer(),
                             30000);
    QVERIFY(!m_window->infoDialogVisible());
}

void TestPlayerDialogs::init()
{
    clearMessages();
}

// Each case leaves the window as it found it: no dialog, default settings.
void TestPlayerDialogs::cleanup()
{
    for (auto it = m_changedSettings.crbegin(); it != m_changedSettings.crend(); ++it)
        PlayerConfig::instance()->setLocalValue(it->first, it->second);
    m_changedSettings.clear();
    m_window->hideDialog();
    m_window->setIndexNumberVisible(false);
    QFile::remove(m_terminalMarker);
}

void TestPlayerDialogs::cleanupTestCase()
{
    qInstallMessageHandler(previousHandler);
}

QQuickItem *TestPlayerDialogs::item(const char *objectName) const
{
    return m_window->findChild<QQuickItem *>(QLatin1String(objectName));
}

// The debug overlays of the split rectangles of the ordinary splits.
// The on-screen keyboard's icon button of the window.
QQuickItem *TestPlayerDialogs::keyboardIcon() const
{
    const auto images = m_window->findChildren<QQuickItem *>();
    for (QQuickItem *image : images) {
        if (image->property("source").toUrl().toString().endsWith(QLatin1String("keyboard_white.svg")))
            return image;
    }
    return nullptr;
}

QList<QQuickItem *> TestPlayerDialogs::splitOverlays() const
{
    QList<QQuickItem *> overlays;
    const auto all = m_window->findChildren<QQuickItem *>(QStringLiteral("splitDebugOverlay"));
    for (QQuickItem *overlay : all) {
        auto *split = splitOf(overlay);
        if (split && !split->isOverlay() && !split->isAudioSplit())
            overlays << overlay;
    }
    return overlays;
}

void TestPlayerDialogs::press(int key, Qt::KeyboardModifiers modifiers)
{
    QTest::keyClick(m_window, Qt::Key(key), modifiers);
}

void TestPlayerDialogs::setSetting(const QString &key, const QVariant &value)
{
    m_changedSettings.append({key, PlayerConfig::instance()->value(key)});
    PlayerConfig::instance()->setLocalValue(key, value);
}

void TestPlayerDialogs::displayNumberFollowsTheControlInterface()
{
    QQuickItem *overlay = item("displayNumberOverlay");
    QVERIFY(overlay);
    QVERIFY(!overlay->isVisible());
    QVERIFY(PlayerControl::instance()->ShowDisplayNr(3));
    QVERIFY(overlay->isVisible());
    QCOMPARE(shownTexts(overlay), QStringList{QStringLiteral("3")});
    QVERIFY(PlayerControl::instance()->ShowDisplayNr(12));
    QCOMPARE(shownTexts(overlay), QStringList{QStringLiteral("12")});
    QVERIFY(PlayerControl::instance()->DisableDisplayNr());
    QVERIFY(!overlay->isVisible());
}

// The web server's key presses arrive as PressKey and show the same items.
void TestPlayerDialogs::keysOverTheControlInterface()
{
    QQuickItem *dialog = item("infoDialog");
    QVERIFY(dialog);
    QVERIFY(PlayerControl::instance()->PressKey(Qt::Key_F8, 0, QString()));
    QVERIFY(dialog->isVisible());
    QVERIFY(PlayerControl::instance()->PressKey(Qt::Key_F2, 0, QString()));
    QVERIFY(splitOverlays().constFirst()->findChild<QQuickItem *>(QStringLiteral("spotDebugView"))->isVisible());
    QVERIFY(PlayerControl::instance()->PressKey(Qt::Key_Escape, 0, QString()));
    QVERIFY(!dialog->isVisible());
    QVERIFY(!splitOverlays().constFirst()->findChild<QQuickItem *>(QStringLiteral("spotDebugView"))->isVisible());
}

void TestPlayerDialogs::infoDialogCycles()
{
    QQuickItem *dialog = item("infoDialog");
    QQuickItem *information = item("infoDialogInformationPage");
    QQuickItem *downloads = item("downloadInfoDialog");
    QVERIFY(dialog && information && downloads);
    QVERIFY(!dialog->isVisible());

    press(Qt::Key_F8);
    QVERIFY(dialog->isVisible());
    QVERIFY(information->isVisible());
    QVERIFY(!downloads->isVisible());
    QVERIFY(PlayerInfo::instance()->property("startup").isValid());
    QVERIFY(!PlayerInfo::instance()->property("startup").toBool());
    QVERIFY(shows(information, QStringLiteral("Player information")));
    QVERIFY(shows(information, PlayerInfo::instance()->property("playerVersion").toString()));
    QVERIFY(shows(information, QStringLiteral("Uptime: ")));
    // The retriever's values arrive from its thread.
    QTRY_VERIFY_WITH_TIMEOUT(
        shows(information, QStringLiteral("Box ID: ") + PlayerInfo::instance()->property("boxID").toString()), 10000);
    // Without a display controller two screens are listed with the
    // placeholders.
    QTRY_VERIFY_WITH_TIMEOUT(shows(information, QStringLiteral("Screen 2: ")), 10000);
    QVERIFY(shows(information, QStringLiteral("control: Unknown | power: unknown")));
    // While it is shown the clock and the live tags follow.
    const QString shownTime = PlayerInfo::instance()->property("dateInfo").toString();
    QTRY_VERIFY_WITH_TIMEOUT(!shows(information, shownTime), 10000);
    QVERIFY(PlayerControl::instance()->SetLiveTag(QStringLiteral("Weather"), {QStringLiteral("sunny")}));
    QTRY_VERIFY_WITH_TIMEOUT(shows(information, QStringLiteral("Weather: sunny")), 10000);
    QVERIFY(PlayerControl::instance()->SetLiveTag(QStringLiteral("Weather"), {QStringLiteral("rain")}));
    QTRY_VERIFY_WITH_TIMEOUT(shows(information, QStringLiteral("Weather: rain")), 10000);
    QVERIFY(PlayerControl::instance()->ClearLiveTags());
    QTRY_VERIFY_WITH_TIMEOUT(!shows(information, QStringLiteral("Weather")), 10000);

    press(Qt::Key_F8);
    QVERIFY(dialog->isVisible());
    QVERIFY(!information->isVisible());
    QVERIFY(downloads->isVisible());
    QVERIFY(shows(downloads, QStringLiteral("Download Status - 0 downloads pending")));
    // Without a list the title stays at the top of the page.
    QQuickItem *title = item("downloadInfoTitle");
    QVERIFY(title);
    QVERIFY(title->mapToItem(downloads, QPointF(0, 0)).y() < title->height());

    press(Qt::Key_F8);
    QVERIFY(!dialog->isVisible());
    press(Qt::Key_F8);
    QVERIFY(information->isVisible());
    // Escape hides it on any page.
    press(Qt::Key_Escape);
    QVERIFY(!dialog->isVisible());
}

void TestPlayerDialogs::infoDialogStartupForm()
{
    QQuickItem *dialog = item("infoDialog");
    QVERIFY(dialog);
    emit m_window->worker()->setInfoDialogVisible(true, true);
    QVERIFY(dialog->isVisible());
    QVERIFY(PlayerInfo::instance()->property("startup").toBool());
    QVERIFY(shows(dialog, QStringLiteral("Starting player...")));
    // The start of the splits closes it.
    emit m_window->worker()->setInfoDialogVisible(false, false);
    QVERIFY(!dialog->isVisible());
}

void TestPlayerDialogs::downloadPageListsTheAgentsDownloads()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString list = folder.filePath(QStringLiteral("downloads.json"));
    QFile file(list);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(R"([{"dest": "media/a.jpg", "progress": 1, "status": 4},
                  {"dest": "media/b.mp4", "progress": 0.5, "status": 1},
                  {"dest": "media/c.png", "progress": 0, "status": 3, "httpCode": 404}])");
    file.close();
    ov::test::FakeDownlink agent(false, QProcessEnvironment::systemEnvironment(), list);
    QVERIFY2(agent.isRunning(), qPrintable(agent.errorString()));

    press(Qt::Key_F8);
    press(Qt::Key_F8);
    QQuickItem *downloads = item("downloadInfoDialog");
    QVERIFY(downloads && downloads->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(shows(downloads, QStringLiteral("Download Status - 1 downloads pending")), 10000);
    QQuickItem *listView = item("downloadInfoList");
    QVERIFY(listView && listView->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(
        shows(listView, QStringLiteral("Error (404)")) && shows(listView, QStringLiteral("Finished")), 10000);
    // The agent's last element first.
    const QStringList texts = shownTexts(listView);
    const int error = texts.indexOf(QStringLiteral("Error (404)"));
    const int downloading = texts.indexOf(QStringLiteral("Downloading"));
    const int finished = texts.indexOf(QStringLiteral("Finished"));
    QVERIFY2(error >= 0 && error < downloading && downloading < finished, qPrintable(texts.join(QLatin1Char('|'))));
    QVERIFY(texts.contains(QStringLiteral("media/b.mp4")));
    // While the page is shown it asks the agent again.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(R"([{"dest": "media/b.mp4", "progress": 1, "status": 4}])");
    file.close();
    QTRY_VERIFY_WITH_TIMEOUT(shows(downloads, QStringLiteral("Download Status - 0 downloads pending"))
                                 && shownTexts(listView).count(QStringLiteral("Finished")) == 1,
                             10000);

    QQuickItem *clear = item("downloadInfoClear");
    QVERIFY(clear);
    // The button reads as written, not in the style's capitals.
    QCOMPARE(clear->property("text").toString(), QStringLiteral("Clear"));
    QCOMPARE(clear->property("font").value<QFont>().capitalization(), QFont::MixedCase);
    QVERIFY(QMetaObject::invokeMethod(clear, "clicked"));
    QVERIFY(!agent.waitForCall(QStringLiteral("clearFinishedDownloads")).isEmpty());
}

// Each dialog's key shows it only while its setting allows it.
void TestPlayerDialogs::keyGates_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("shown");

    QTest::newRow("F2") << int(Qt::Key_F2) << QString() << QString() << "spotDebugView";
    QTest::newRow("F2 debug keys off") << int(Qt::Key_F2) << "KEYS_DEBUG_ENABLE"
                                       << "false" << QString();
    QTest::newRow("F3") << int(Qt::Key_F3) << QString() << QString() << "blockDebugView";
    QTest::newRow("F3 debug keys off") << int(Qt::Key_F3) << "KEYS_DEBUG_ENABLE"
                                       << "false" << QString();
    QTest::newRow("F8") << int(Qt::Key_F8) << QString() << QString() << "infoDialog";
    QTest::newRow("F8 status key off") << int(Qt::Key_F8) << "KEYS_STATUS_ENABLE"
                                       << "false" << QString();
    QTest::newRow("F10") << int(Qt::Key_F10) << QString() << QString() << "passwordDialog";
    QTest::newRow("F10 initbox key off") << int(Qt::Key_F10) << "KEYS_INITBOX_ENABLE"
                                         << "false" << QString();
    QTest::newRow("F11") << int(Qt::Key_F11) << QString() << QString() << "passwordDialog";
    QTest::newRow("F12 admin keys off") << int(Qt::Key_F12) << "KEYS_ADMIN_ENABLE"
                                        << "false" << QString();
    QTest::newRow("F6 vigil key off by default") << int(Qt::Key_F6) << QString() << QString() << QString();
    QTest::newRow("F6") << int(Qt::Key_F6) << "KEYS_VIGIL_ENABLE"
                        << "true"
                        << "passwordDialog";
}

void TestPlayerDialogs::keyGates()
{
    QFETCH(int, key);
    QFETCH(QString, setting);
    QFETCH(QString, value);
    QFETCH(QString, shown);
    if (!setting.isEmpty())
        setSetting(setting, value);
    const QStringList names{QStringLiteral("spotDebugView"), QStringLiteral("blockDebugView"),
                            QStringLiteral("infoDialog"), QStringLiteral("passwordDialog")};
    press(key);
    for (const QString &name : names) {
        bool visible = false;
        for (QQuickItem *found : m_window->findChildren<QQuickItem *>(name))
            visible = visible || found->isVisible();
        QCOMPARE(visible, name == shown);
    }
}

// Which maintenance keys ask for the password, what an entry does: the
// dialog stays up with its prompt, or closes and the action runs. The shell
// action's terminal is a stand-in; the actions that end the player are
// checked on the program (tst_playerwindow).
void TestPlayerDialogs::passwordRules_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("adminPassword");
    QTest::addColumn<QString>("initboxPassword");
    QTest::addColumn<QString>("entry"); // "" none, "right" today's code, else that text
    QTest::addColumn<QString>("prompt"); // empty: no dialog appears
    QTest::addColumn<bool>("dialogAfterEntry");
    QTest::addColumn<bool>("terminalStarted");

    QTest::newRow("F11 asks") << int(Qt::Key_F11) << "true"
                              << "true" << QString() << "Enter password to start a shell" << true << false;
    QTest::newRow("F11 wrong code") << int(Qt::Key_F11) << "true"
                                    << "true"
                                    << "wrong-code"
                                    << "Enter password to start a shell" << true << false;
    QTest::newRow("F11 right code") << int(Qt::Key_F11) << "true"
                                    << "true"
                                    << "right"
                                    << "Enter password to start a shell" << false << true;
    QTest::newRow("F11 no password") << int(Qt::Key_F11) << "false"
                                     << "true" << QString() << QString() << false << true;
    QTest::newRow("F10 wrong code") << int(Qt::Key_F10) << "false"
                                    << "true"
                                    << "000000"
                                    << "Enter password to start InitBox" << true << false;
    QTest::newRow("F12 wrong code") << int(Qt::Key_F12) << "true"
                                    << "false"
                                    << "right-looking"
                                    << "Enter password to terminate" << true << false;
}

void TestPlayerDialogs::passwordRules()
{
    QFETCH(int, key);
    QFETCH(QString, adminPassword);
    QFETCH(QString, initboxPassword);
    QFETCH(QString, entry);
    QFETCH(QString, prompt);
    QFETCH(bool, dialogAfterEntry);
    QFETCH(bool, terminalStarted);
    setSetting(playerkeys::KEYS_ADMIN_PASSWORD, adminPassword);
    setSetting(playerkeys::KEYS_INITBOX_PASSWORD, initboxPassword);
    QQuickItem *dialog = item("passwordDialog");
    QQuickItem *field = item("passwordField");
    QVERIFY(dialog && field);

    press(key);
    QCOMPARE(dialog->isVisible(), !prompt.isEmpty());
    if (!prompt.isEmpty()) {
        QVERIFY(shows(dialog, prompt));
        QVERIFY(shows(dialog, QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))));
        QTRY_VERIFY(field->hasActiveFocus());
    }
    if (!entry.isEmpty()) {
        const QString text = entry == QLatin1String("right") ? dailyAccessCode(QDate::currentDate()) : entry;
        QVERIFY(!text.isEmpty());
        for (const QChar c : text)
            QTest::keyClick(m_window, c.toLatin1());
        QCOMPARE(field->property("text").toString(), text);
        // The field shows only its mask.
        QVERIFY(!field->property("displayText").toString().contains(text));
        press(Qt::Key_Return);
        QCOMPARE(dialog->isVisible(), dialogAfterEntry);
        if (dialogAfterEntry) {
            // Refused: the entry is gone and the field locked until the
            // controller's delay has passed.
            QCOMPARE(field->property("text").toString(), QString());
            QVERIFY(!field->isEnabled());
            QTRY_VERIFY_WITH_TIMEOUT(field->isEnabled(), 10000);
            QVERIFY(messages().contains(QStringLiteral("The entered password was not correct.")));
        }
        const QStringList recorded = messages();
        for (const QString &message : recorded)
            QVERIFY2(!message.contains(text), qPrintable(message));
    }
    if (terminalStarted)
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_terminalMarker), 10000);
    else
        QVERIFY(!QFile::exists(m_terminalMarker));
    if (dialog->isVisible()) {
        // The same key closes the dialog it opened.
        press(key);
        QVERIFY(!dialog->isVisible());
    }
}

void TestPlayerDialogs::passwordFieldBringsTheKeyboard()
{
    setSetting(playerkeys::USE_VIRTUAL_KEYBOARD, QStringLiteral("true"));
    press(Qt::Key_F11);
    QQuickItem *field = item("passwordField");
    QVERIFY(field && field->isVisible());
    QTRY_VERIFY(field->hasActiveFocus());
    // Shown by the field's focus, the keyboard goes with the dialog.
    QTRY_VERIFY(m_window->virtualKeyboardVisible());
    press(Qt::Key_F11);
    QTRY_VERIFY(!m_window->virtualKeyboardVisible());
    // Closed by hand while the dialog is up, the keyboard leaves its icon
    // on screen (over an image spot only because of the dialog), and the
    // icon opens it again (here through the field's focus, which the press
    // on the window checks first).
    press(Qt::Key_F11);
    QTRY_VERIFY(m_window->virtualKeyboardVisible());
    QQuickItem *icon = keyboardIcon();
    QVERIFY(icon);
    QVERIFY(!icon->isVisible());
    m_window->setVirtualKeyboardVisible(false);
    QVERIFY(icon->isVisible());
    QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier,
                      icon->mapToScene(QPointF(icon->width() / 2, icon->height() / 2)).toPoint());
    QTRY_VERIFY(m_window->virtualKeyboardVisible());
    // Without the dialog an image spot shows no icon.
    press(Qt::Key_F11);
    QTRY_VERIFY(!m_window->virtualKeyboardVisible());
    QVERIFY(!icon->isVisible());
    // One shown explicitly stays when the dialog goes.
    press(Qt::Key_F11);
    QTRY_VERIFY(m_window->virtualKeyboardVisible());
    press(Qt::Key_F7);
    QTRY_VERIFY(!m_window->virtualKeyboardVisible());
    press(Qt::Key_F7);
    QVERIFY(m_window->virtualKeyboardVisible());
    press(Qt::Key_F11);
    QVERIFY(!item("passwordDialog")->isVisible());
    QVERIFY(m_window->virtualKeyboardVisible());
}

// The keyboard that the field brings up never covers the dialog: the dialog
// moves above it, or below it when it was dragged to the top, and back to
// the centre once it goes.
void TestPlayerDialogs::passwordDialogKeepsClearOfTheKeyboard_data()
{
    QTest::addColumn<int>("panelY"); // -1: where the keyboard comes up
    QTest::addColumn<bool>("above");
    QTest::newRow("keyboard at its place") << -1 << true;
    QTest::newRow("keyboard dragged to the top") << 0 << false;
}

void TestPlayerDialogs::passwordDialogKeepsClearOfTheKeyboard()
{
    QFETCH(int, panelY);
    QFETCH(bool, above);
    setSetting(playerkeys::USE_VIRTUAL_KEYBOARD, QStringLiteral("true"));
    QQuickItem *dialog = item("passwordDialog");
    QQuickItem *panel = item("virtualKeyboardPanel");
    QVERIFY(dialog && panel);
    const qreal placeY = panel->y();
    const auto restore = qScopeGuard([panel, placeY] { panel->setY(placeY); });
    if (panelY >= 0)
        panel->setY(panelY);
    press(Qt::Key_F11);
    QTRY_VERIFY(m_window->virtualKeyboardVisible());
    const auto sceneRect = [](QQuickItem *item) { return item->mapRectToScene(item->boundingRect()); };
    // Once the keyboard has grown to its full size.
    QTRY_VERIFY(qFuzzyCompare(sceneRect(panel).width(), panel->width()));
    const auto clear = [&] {
        const QRectF shown = sceneRect(dialog);
        const QRectF keyboard = sceneRect(panel);
        return shown.top() >= 0 && shown.bottom() <= m_window->height()
            && (above ? shown.bottom() < keyboard.top() : shown.top() > keyboard.bottom());
    };
    QTRY_VERIFY2(
        clear(),
        qPrintable(
            QStringLiteral("dialog at %1, keyboard at %2").arg(sceneRect(dialog).y()).arg(sceneRect(panel).y())));
    m_window->setVirtualKeyboardVisible(false);
    QTRY_COMPARE(dialog->y(), qreal(qRound((m_window->height() - dialog->height()) / 2)));
}

void TestPlayerDialogs::debugOverlaysOfTheSplits()
{
    const QList<QQuickItem *> overlays = splitOverlays();
    QVERIFY(!overlays.isEmpty());
    QQuickItem *overlay = overlays.constFirst();
    auto *split = splitOf(overlay);
    QQuickItem *spotView = overlay->findChild<QQuickItem *>(QStringLiteral("spotDebugView"));
    QQuickItem *blockView = overlay->findChild<QQuickItem *>(QStringLiteral("blockDebugView"));
    QVERIFY(split && spotView && blockView);
    QVERIFY(!spotView->isVisible() && !blockView->isVisible());

    press(Qt::Key_F2);
    QVERIFY(spotView->isVisible());
    QVERIFY(!blockView->isVisible());
    QVERIFY(shows(spotView, QStringLiteral("Split %1 (program schema %2)").arg(split->getId()).arg(split->getPsId())));
    QTRY_VERIFY_WITH_TIMEOUT(shows(spotView, QStringLiteral("ImagePlayerController")), 10000);
    // The player item's own line shows below, until the split's player
    // changes.
    overlay->setProperty("playerSpecific", QStringLiteral("Page 2/5"));
    QVERIFY(shows(spotView, QStringLiteral("Page 2/5")));
    emit split->currentPlayerChanged(nullptr);
    QCOMPARE(overlay->property("playerSpecific").toString(), QString());
    QVERIFY(!shows(spotView, QStringLiteral("Page 2/5")));
    // Shown again after switches it did not show, the view names the
    // player and state on screen now, not those it showed last.
    const auto playerLine = [split] {
        PlayerController *player = split->currentPlayer();
        return player ? QStringLiteral("Player #%1 %2: %3")
                            .arg(player->getPlayerId())
                            .arg(player->getClassName(), player->getPlayerStateStr())
                      : QStringLiteral("No current player");
    };
    QTRY_VERIFY_WITH_TIMEOUT(shows(spotView, playerLine()), 10000);
    press(Qt::Key_F2);
    QVERIFY(!spotView->isVisible());
    PlayerController *before = split->currentPlayer();
    QVERIFY(PlayerControl::instance()->PlayNextSpot(split->getScreen(), split->getId()));
    QTRY_VERIFY_WITH_TIMEOUT(split->currentPlayer() && split->currentPlayer() != before, 10000);
    press(Qt::Key_F2);
    QVERIFY(spotView->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(shows(spotView, playerLine()), 10000);

    // The block view: the split builds its spot list while it is shown.
    QVERIFY(split->spotDebugInfo().isEmpty());
    press(Qt::Key_F3);
    QVERIFY(blockView->isVisible());
    QVERIFY(shows(blockView, QStringLiteral("Spot Displayname")));
    QVERIFY(!split->spotDebugInfo().isEmpty());
    press(Qt::Key_F2);
    QVERIFY(!spotView->isVisible());
    QVERIFY(blockView->isVisible());
    press(Qt::Key_F3);
    QVERIFY(!blockView->isVisible());
    QVERIFY(split->spotDebugInfo().isEmpty());

    press(Qt::Key_F2);
    press(Qt::Key_F3);
    press(Qt::Key_Escape);
    QVERIFY(!spotView->isVisible() && !blockView->isVisible());
}

// The controls in the program's style.
OV_TEST_XVFB_MAIN_WITH_APP(
    TestPlayerDialogs, [] { qputenv("QT_QUICK_CONTROLS_STYLE", "material"); }, QApplication)

#include "tst_playerdialogs.moc"
