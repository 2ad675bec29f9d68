/*
 * Drives the on-screen keyboard from layout files to the key events that reach a window. init()
 * gives every test function and data row its own presets and media directories with the fixture in
 * place, and load() reads them into a new keyboard. The tests then choose a layout, click buttons
 * of the keyboard's shared pool and inspect a KeyRecorder returned by the window lookup. Both the
 * small fixture and the presets that the keyboard restores itself are covered. Button numbers in
 * the tests are positions in the layout, counted from 0.
 */
#include "content/virtualkeyboard.h"
#include "content/virtualkeyboardbutton.h"
#include "content/virtualkeyboardbuttonkey.h"
#include "content/virtualkeyboardlayout.h"
#include "testsupport/testmain.h"

#include <QKeyEvent>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Records the key presses that reach a player window.
class KeyRecorder : public QObject
{
public:
    // Holds copies of the values, because the event does not outlive its delivery.
    struct Press
    {
        int key;
        QString text;
        int modifiers;
    };
    QList<Press> presses;

protected:
    // Overriding event() lets a plain QObject stand in for a window. Returning true marks the
    // press as handled; other events, key releases among them, take the normal way.
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(event);
            presses.append({key->key(), key->text(), int(key->modifiers())});
            return true;
        }
        return QObject::event(event);
    }
};

// Two layouts of different size: "wide" has one button more than "small".
const char fixture[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<VirtualKeyboard backgroundColor="#F3F3F3" defaultButtonColor="white" defaultTextColor="#666666" closeString="Close">
  <Layout id="wide" displayName="Zulu">
    <Button><Key keyValue="Shift"/></Button>
    <Button><Key keyValue="AltGr"/></Button>
    <Button showAltInactiveKey="true">
      <Key keyValue="q"/><Key keyValue="Q" shift="true"/><Key keyValue="ä" alt="true"/><Key keyValue="Ä" shift="1" alt="TRUE"/>
    </Button>
    <Button><Key keyValue="x"/><Key keyValue="X" shift="yes"/><Key keyValue="X" shift="true"/></Button>
    <Button><Key keyValue="´" dead="true"/></Button>
    <Button><Key keyValue="Backspace" keyText="ignored"/></Button>
    <Button><Key layout="true" keyText="small"/></Button>
    <Button columnSpan="0" iconWidth="0" icon="qrc:/x.svg"><Key keyValue="Space" keyText=" " displayName="Space"/></Button>
  </Layout>
  <Layout id="small" displayName="Ärger" enabled="0">
    <Button color="red"><Key keyValue="Shift"/></Button>
    <Button><Key keyValue="CapsLock"/></Button>
    <Button><Key keyValue="e"/></Button>
    <Button><Key keyValue="´" dead="true"/></Button>
    <Button><Key layout="true" keyText="nowhere"/></Button>
    <Button><Key keyValue="Delete"/></Button>
    <Button><Key keyValue="c&#x30C;" keyText="č"/></Button>
  </Layout>
</VirtualKeyboard>
)";

} // namespace

class tst_VirtualKeyboard : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_presets;
    QString m_media;

    // A failed QVERIFY only leaves this helper: the test is marked as failed, but the caller
    // carries on. Opening for writing empties an existing file, so the fixture can be overwritten.
    void writeFile(const QString &path, const QByteArray &content)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    // Each call builds a fresh keyboard, so changes made to the files take effect with the next
    // load().
    std::unique_ptr<VirtualKeyboard> load(const QString &setting = QStringLiteral("virt_keyboard.xml"))
    {
        auto keyboard = std::make_unique<VirtualKeyboard>();
        keyboard->loadLayouts(m_presets, m_media, setting);
        return keyboard;
    }

    QStringList layoutIds(const VirtualKeyboard &keyboard)
    {
        QStringList ids;
        for (const VirtualKeyboardLayout *layout : keyboard.layouts())
            ids.append(layout->id());
        return ids;
    }

private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        // m_dir lives as long as the test object, so the test and row names keep the runs apart.
        // Without a data row the tag is null and adds nothing after the underscore.
        const QString tag = QString::fromLatin1(QTest::currentTestFunction()) + QLatin1Char('_')
                            + QString::fromLatin1(QTest::currentDataTag());
        // The trailing slash is needed because file names are appended to this string directly.
        m_presets = m_dir.filePath(tag + QStringLiteral("/presets")) + QLatin1Char('/');
        m_media = m_dir.filePath(tag + QStringLiteral("/media")) + QLatin1Char('/');
        QVERIFY(QDir().mkpath(m_media));
        QVERIFY(QDir().mkpath(m_presets));
        writeFile(m_presets + QStringLiteral("virt_keyboard.xml"), QByteArray(fixture));
    }

    void readsLayoutsSortedWithPoolOfLargest()
    {
        auto keyboard = load();
        // The file lists "wide" first. Sorting goes by display name, and "Ärger" comes before
        // "Zulu", which a comparison of bare character codes would turn round.
        QCOMPARE(layoutIds(*keyboard), (QStringList{QStringLiteral("small"), QStringLiteral("wide")}));
        // "wide" has 8 buttons and "small" has 7; the pool is already complete although no layout
        // has been chosen.
        QCOMPARE(keyboard->buttons().size(), 8);
        // The fixture gives only backgroundColor, and the end colour takes the same value.
        QCOMPARE(keyboard->backgroundColorEnd(), QStringLiteral("#F3F3F3"));
        // A disabled layout is still read and listed.
        QVERIFY(!keyboard->layoutById(QStringLiteral("small"))->enabled());
        QVERIFY(!keyboard->currentLayout());

        const VirtualKeyboardLayout *wide = keyboard->layoutById(QStringLiteral("wide"));
        const VirtualKeyboardButton *space = wide->buttons().at(7);
        // The fixture says 0 for both the span and the icon width; neither 0 is kept, and 2 and 32
        // take their place.
        QCOMPARE(space->columnSpan(), 2);
        QCOMPARE(space->iconWidth(), 32);
        QCOMPARE(space->color(), QStringLiteral("white"));
        // No active icon is given, so the ordinary one serves for both states.
        QCOMPARE(space->activeIcon(), QStringLiteral("qrc:/x.svg"));
        // An icon stands in for the label.
        QCOMPARE(wide->keyAt(7, 0)->label, QString());
        QCOMPARE(wide->keyAt(7, 0)->text, QStringLiteral(" "));
        // Modifier and navigation keys type nothing; other keys type their name.
        QCOMPARE(wide->keyAt(5, 0)->keyCode, int(Qt::Key_Backspace));
        // The keyText "ignored" in the fixture is dropped for Backspace.
        QCOMPARE(wide->keyAt(5, 0)->text, QString());
        const VirtualKeyboardLayout *small = keyboard->layoutById(QStringLiteral("small"));
        QCOMPARE(small->keyAt(5, 0)->text, QStringLiteral("Delete"));
        QCOMPARE(small->buttons().at(0)->color(), QStringLiteral("red"));
        // A letter with a combining mark is keyed by its letter.
        QCOMPARE(small->keyAt(6, 0)->keyCode, int(Qt::Key_C));
        // "yes" is not true, and the later Shift key took its place.
        QVERIFY(wide->buttons().at(3)->keyForModifiers(Qt::ShiftModifier, true));
        // The button has three Key elements in the fixture, of which two remain.
        QCOMPARE(wide->buttons().at(3)->keys()->size(), 2);
    }

    void presetsComeBackInSortedOrder()
    {
        // With the file gone, load() has to bring the presets back; both preset files are expected
        // on disk afterwards, not just the one asked for.
        QVERIFY(QFile::remove(m_presets + QStringLiteral("virt_keyboard.xml")));
        // A message handler is a plain function pointer, so the lambda cannot capture anything and
        // needs a static list. Being static, it has to be cleared first. It collects warnings as
        // well as critical messages.
        static QStringList criticals;
        criticals.clear();
        const QtMessageHandler previous = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext &, const QString &message) {
                if (type == QtWarningMsg || type == QtCriticalMsg)
                    criticals.append(message);
            });
        auto keyboard = load();
        // Restored before the first check, because a failing QVERIFY2 returns at once and would
        // leave the handler installed for the tests that follow.
        qInstallMessageHandler(previous);
        QVERIFY2(criticals.isEmpty(), qPrintable(criticals.join(QLatin1Char(10))));
        QVERIFY(QFileInfo::exists(m_presets + QStringLiteral("virt_keyboard.xml")));
        QVERIFY(QFileInfo::exists(m_presets + QStringLiteral("virt_keyboard_dark.xml")));
        QStringList names;
        for (const VirtualKeyboardLayout *layout : keyboard->layouts()) {
            names.append(layout->displayName());
            // The Russian layout has one button more than the others, which also sets the pool
            // size of 67 checked below.
            QCOMPARE(layout->buttons().size(), layout->id() == QLatin1String("ru") ? 67 : 66);
            int columns = 0;
            for (const VirtualKeyboardButton *button : layout->buttons())
                columns += button->columnSpan();
            // The spans add up to 150 in each layout, so the extra button of "ru" has to be made
            // up for by narrower ones. Changing one span in a preset means adjusting another.
            QCOMPARE(columns, 5 * 30);
        }
        QCOMPARE(names, QString::fromUtf8("Čeština,Dansk,Deutsch,English (UK),English (US),Français,Italiano,Norsk,"
                                          "Polski,Português,Português Brasileiro,Slovenčina,Suomi,Русский")
                            .split(QLatin1Char(',')));
        QCOMPARE(keyboard->buttons().size(), 67);
        QCOMPARE(keyboard->backgroundColor(), QStringLiteral("#F3F3F3"));
        QCOMPARE(load(QStringLiteral("virt_keyboard_dark.xml"))->backgroundColor(), QStringLiteral("#595959"));

        // Every dead key of the presets accents some letter.
        for (const VirtualKeyboardLayout *layout : keyboard->layouts()) {
            for (const VirtualKeyboardButton *button : layout->buttons()) {
                for (const VirtualKeyboardButtonKey *key : *button->keys()) {
                    if (!key->dead)
                        continue;
                    bool composes = false;
                    // compose() returns the letter followed by the accent when the two do not
                    // combine, so any other result counts. One such letter is enough for the dead
                    // key to pass.
                    for (QChar letter = QLatin1Char('A'); letter <= QLatin1Char('z'); letter = QChar(letter.unicode() + 1))
                        composes = composes || keyboard->compose(letter, key->text) != QString(letter) + key->text;
                    QVERIFY2(composes, qPrintable(layout->id() + QLatin1Char(' ') + key->text));
                }
            }
        }
    }

    void presetLayoutsSwitch()
    {
        QVERIFY(QFile::remove(m_presets + QStringLiteral("virt_keyboard.xml")));
        auto keyboard = load();
        KeyRecorder window;
        // Returns the same recorder whatever the screen number.
        keyboard->setWindowLookup([&](int) { return &window; });
        keyboard->setLayout(QStringLiteral("ru"));
        // Index 66 is the 67th button, which only "ru" fills.
        VirtualKeyboardButton *last = keyboard->buttons().at(66);
        QVERIFY(last->enabled());
        QSignalSpy enabled(last, &VirtualKeyboardButton::enabledChanged);
        // Watches a button whose span is the same in "en" and "ru"; the count of 0 below shows
        // that a switch signals nothing for an unchanged value.
        QSignalSpy spaceSpan(keyboard->buttons().at(62), &VirtualKeyboardButton::columnSpanChanged);
        keyboard->setLayout(QStringLiteral("en"));
        QVERIFY(!last->enabled());
        QCOMPARE(enabled.count(), 1);
        keyboard->setLayout(QStringLiteral("ru"));
        QVERIFY(last->enabled());
        // One signal for going off with "en" and one for coming back with "ru".
        QCOMPARE(enabled.count(), 2);
        QCOMPARE(spaceSpan.count(), 0);

        // Shift and AltGr on the q button of US-International.
        keyboard->setLayout(QStringLiteral("en"));
        const VirtualKeyboardLayout *en = keyboard->layoutById(QStringLiteral("en"));
        const int q = 15;
        // Confirms that position 15 really is the q button before it is clicked, so a reordered
        // preset fails here with a clear cause.
        QCOMPARE(en->keyAt(q, 0)->text, QStringLiteral("q"));
        // Latches both modifiers directly instead of clicking their buttons.
        keyboard->setModifiers(Qt::ShiftModifier | Qt::AltModifier);
        keyboard->buttons().at(q)->clickButton(0);
        QCOMPARE(window.presses.size(), 1);
        QCOMPARE(window.presses.at(0).text, QString::fromUtf8("Ä"));
    }

    void keyNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("code");
        QTest::newRow("shift") << QStringLiteral("Shift") << int(Qt::Key_Shift);
        QTest::newRow("altgr") << QStringLiteral("AltGr") << int(Qt::Key_AltGr);
        QTest::newRow("ctrl") << QStringLiteral("Ctrl") << int(Qt::Key_Control);
        QTest::newRow("lower letter") << QStringLiteral("a") << int(Qt::Key_A);
        QTest::newRow("enter") << QStringLiteral("Enter") << int(Qt::Key_Enter);
        // A c followed by a combining caron, two characters that must resolve to the key of the
        // plain letter.
        QTest::newRow("combining") << QStringLiteral("c\u030C") << int(Qt::Key_C);
        QTest::newRow("unknown") << QStringLiteral("NoSuchKeyName") << int(Qt::Key_unknown);
    }

    void keyNames()
    {
        QFETCH(QString, name);
        QFETCH(int, code);
        if (code == Qt::Key_unknown) {
            // Only the unknown name logs an error, so the message is announced for that row alone.
            QTest::ignoreMessage(QtCriticalMsg, "Error in VirtualKeyboard::getKeyFromString: key 'NoSuchKeyName' "
                                                "could not be identified.");
        }
        QCOMPARE(VirtualKeyboard::getKeyFromString(name), code);
    }

    void choosesFile()
    {
        // A media file whose name holds the setting wins; the test is case-sensitive.
        writeFile(m_media + QStringLiteral("Virt_Keyboard.xml"), QByteArrayLiteral("<VirtualKeyboard/>"));
        auto keyboard = load();
        // "Virt_Keyboard.xml" differs in case and is passed over. Had it been taken, its empty
        // root element would give no layouts instead of the fixture's two.
        QCOMPARE(keyboard->layouts().size(), 2);
        writeFile(m_media + QStringLiteral("123_virt_keyboard.xml"),
                  QByteArrayLiteral("<VirtualKeyboard><Layout id=\"media\"/></VirtualKeyboard>"));
        keyboard = load();
        // "123_virt_keyboard.xml" contains the setting's name, so it now replaces the presets file
        // entirely and the fixture's layouts are gone.
        QCOMPARE(layoutIds(*keyboard), QStringList{QStringLiteral("media")});
    }

    void truncatedFileKeepsWhatWasRead()
    {
        const QByteArray text(fixture);
        // "<Button>" is 8 characters, so adding 10 keeps it and the first two of the next tag: the
        // file ends in "<Button><K".
        writeFile(m_presets + QStringLiteral("virt_keyboard.xml"), text.left(text.indexOf("<Button><Key keyValue=\"CapsLock\"") + 10));
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^Error reading file: ")));
        auto keyboard = load();
        QCOMPARE(layoutIds(*keyboard), (QStringList{QStringLiteral("small"), QStringLiteral("wide")}));
        // The cut falls inside the key of the second button, which is kept without it.
        QCOMPARE(keyboard->layoutById(QStringLiteral("small"))->buttons().size(), 2);
        // The second button exists but holds no key, so callers of keyAt() have to expect null.
        QVERIFY(!keyboard->layoutById(QStringLiteral("small"))->keyAt(1, 0));
    }

    void unreadableFileLeavesNoLayouts()
    {
        QVERIFY(QFile::remove(m_presets + QStringLiteral("virt_keyboard.xml")));
        // A directory of the same name: the path exists, so it is not a missing file, yet it
        // cannot be opened as one.
        QVERIFY(QDir().mkpath(m_presets + QStringLiteral("virt_keyboard.xml")));
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("cannot be opened\\.$")));
        auto keyboard = load();
        QVERIFY(keyboard->layouts().isEmpty());
        QVERIFY(keyboard->buttons().isEmpty());
        QTest::ignoreMessage(QtCriticalMsg, "Virtual keyboard layout 'wide' has not been defined.");
        // Choosing a layout on an empty keyboard reports the unknown id and must not crash.
        keyboard->setLayout(QStringLiteral("wide"));
    }

    void latchedModifiersChooseKeys()
    {
        auto keyboard = load();
        KeyRecorder window;
        // Only screen 1 has a window. The number given to clickButton() is what arrives here as
        // the screen.
        keyboard->setWindowLookup([&](int screen) { return screen == 1 ? &window : nullptr; });
        keyboard->setLayout(QStringLiteral("wide"));
        const auto buttons = keyboard->buttons();

        buttons.at(0)->clickButton(1); // Shift
        QVERIFY(keyboard->shiftActive());
        QVERIFY(buttons.at(0)->active());
        buttons.at(2)->clickButton(1);
        // Read straight after the click with no event loop in between, so the press must be
        // delivered within clickButton().
        QCOMPARE(window.presses.size(), 1);
        QCOMPARE(window.presses.at(0).key, int(Qt::Key_Q));
        QCOMPARE(window.presses.at(0).text, QStringLiteral("Q"));
        // The latched Shift shows in the text "Q" and is not sent along as a modifier.
        QCOMPARE(window.presses.at(0).modifiers, 0);
        // Shift stays latched after a key has been typed; it takes a second click to release it.
        QVERIFY(keyboard->shiftActive());

        buttons.at(1)->clickButton(1); // AltGr
        // The corner shows the AltGr character; the middle keeps the Shift one.
        QCOMPARE(buttons.at(2)->displayName(), QStringLiteral("Q"));
        QCOMPARE(buttons.at(2)->altDisplayName(), QStringLiteral("ä"));
        buttons.at(2)->clickButton(1);
        // This button has no AltGr key, so with Shift and AltGr both latched it falls back to its
        // Shift key, "X".
        buttons.at(3)->clickButton(1);
        QCOMPARE(window.presses.at(1).text, QStringLiteral("Ä"));
        QCOMPARE(window.presses.at(2).text, QStringLiteral("X"));

        buttons.at(0)->clickButton(1);
        QVERIFY(!keyboard->shiftActive());
        QVERIFY(!buttons.at(0)->active());
        buttons.at(2)->clickButton(2); // no window on that screen
        // Still the three presses from before: without a window the click is dropped.
        QCOMPARE(window.presses.size(), 3);
    }

    void deadKeyAccentsNextKeyAcrossSwitch()
    {
        auto keyboard = load();
        KeyRecorder window;
        keyboard->setWindowLookup([&](int) { return &window; });
        keyboard->setLayout(QStringLiteral("wide"));
        // Fetched once and used after the layout switch too, which works because the pool's
        // buttons are reused and not replaced.
        const auto buttons = keyboard->buttons();
        buttons.at(4)->clickButton(0);
        QCOMPARE(keyboard->pendingDeadKey(), QStringLiteral("´"));
        // A dead key sends nothing by itself; it waits for the next key.
        QVERIFY(window.presses.isEmpty());
        buttons.at(6)->clickButton(0); // layout key to "small"
        QCOMPARE(keyboard->currentLayout()->id(), QStringLiteral("small"));
        QCOMPARE(keyboard->pendingDeadKey(), QStringLiteral("´"));
        // Position 2 was the q button in "wide" and is "e" in "small". The waiting accent joins it
        // into a single press of "é", and the layout key before it has sent none.
        buttons.at(2)->clickButton(0);
        QCOMPARE(window.presses.size(), 1);
        QCOMPARE(window.presses.at(0).text, QStringLiteral("é"));
        // The accent is used up by one letter.
        QVERIFY(keyboard->pendingDeadKey().isEmpty());
        // A layout key naming no layout changes nothing.
        QTest::ignoreMessage(QtCriticalMsg, "Virtual keyboard layout 'nowhere' has not been defined.");
        buttons.at(4)->clickButton(0);
        QCOMPARE(keyboard->currentLayout()->id(), QStringLiteral("small"));
    }

    void switchReusesButtonsAndSignalsChanges()
    {
        auto keyboard = load();
        keyboard->setLayout(QStringLiteral("wide"));
        const auto buttons = keyboard->buttons();
        QVERIFY(buttons.at(7)->enabled());
        // Position 7 is the last button of "wide" and has no counterpart in "small", so it is
        // switched off and on again with the layouts.
        QSignalSpy lastEnabled(buttons.at(7), &VirtualKeyboardButton::enabledChanged);
        QSignalSpy shiftName(buttons.at(0), &VirtualKeyboardButton::displayNameChanged);
        QSignalSpy shiftSpan(buttons.at(0), &VirtualKeyboardButton::columnSpanChanged);
        QSignalSpy shiftColor(buttons.at(0), &VirtualKeyboardButton::colorChanged);
        QSignalSpy qName(buttons.at(2), &VirtualKeyboardButton::displayNameChanged);

        keyboard->setCurrentLayout(keyboard->layoutById(QStringLiteral("small")));
        QVERIFY(!buttons.at(7)->enabled());
        QCOMPARE(lastEnabled.count(), 1);
        // Position 0 is Shift with the same span in both layouts, so only its colour changes, from
        // the default white to red.
        QCOMPARE(shiftName.count(), 0);
        QCOMPARE(shiftSpan.count(), 0);
        QCOMPARE(shiftColor.count(), 1);
        // The name goes from "q" to "e", reported once and not for each intermediate step.
        QCOMPARE(qName.count(), 1);
        QVERIFY(keyboard->layoutById(QStringLiteral("small"))->current());

        // CapsLock latches the same Shift bit, so both buttons show active.
        buttons.at(1)->clickButton(0);
        // Position 0 is Shift and position 1 is CapsLock in "small".
        QVERIFY(buttons.at(0)->active());
        QVERIFY(buttons.at(1)->active());

        keyboard->setLayout(QStringLiteral("wide"));
        QVERIFY(buttons.at(7)->enabled());
        QCOMPARE(lastEnabled.count(), 2);
        // The latch belongs to the keyboard and not to the layout, so it survives the switch.
        QVERIFY(keyboard->shiftActive());
        // The layout key of "wide" names "small", which is no longer current.
        QVERIFY(!buttons.at(6)->active());
        // Goes to the layout the key names and back again, to show that the button does not stay
        // lit from the time "small" was current.
        keyboard->setLayout(QStringLiteral("small"));
        keyboard->setLayout(QStringLiteral("wide"));
        QVERIFY(!buttons.at(6)->active());
    }
};

OV_TEST_MAIN(tst_VirtualKeyboard)
#include "tst_virtualkeyboard.moc"
