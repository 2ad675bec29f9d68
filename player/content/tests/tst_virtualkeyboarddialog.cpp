/*
 * Tests the on-screen keyboard dialog by building real Qt Quick windows and sending them mouse
 * events, then reading back positions, properties and the state of the VirtualKeyboard singleton.
 * A test first changes settings if it needs to, then calls show(), which compiles a small QML
 * window around the dialog and hands back a Shown; its helpers find items by object name, click
 * them and drag the panel. PlayerConfig and VirtualKeyboard are shared by all tests, so cleanup()
 * puts their state back after each data row. The QML engine is shared too and must have its
 * context properties before the first window is made. One test adds a web page and checks that key
 * clicks end up as text in its field.
 */
#include "content/playercontenttypes.h"
#include "content/virtualkeyboard.h"
#include "content/virtualkeyboardbutton.h"
#include "content/virtualkeyboardlayout.h"
#include "content/webenginebackend.h"
#include "core/playerconfig.h"
#include "xvfbtestmain.h"

#include <QElapsedTimer>
#include <QFontDatabase>
#include <QFontInfo>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include <memory>
#include <unistd.h>

namespace {

// A player window as the shell makes it, as far as the dialog needs one: its
// size, screen number and the keyboard's visibility; with web set, a web
// page with a text field fills it.
QByteArray windowQml(int width, int height, bool web)
{
    // fieldValue starts as "unread", so a script result that has not arrived yet cannot be taken
    // for an empty field. runJavaScript answers through its callback later, which is why
    // readField() returns nothing and the caller has to read the property afterwards.
    const QByteArray page = web ? QByteArrayLiteral(R"(
        WebEngineView {
            id: view
            objectName: "view"
            anchors.fill: parent
            property string fieldValue: "unread"
            function readField() {
                runJavaScript("document.getElementById('field').value", function (value) { fieldValue = value })
            }
            Component.onCompleted: loadHtml("<html><body><input id='field' type='text'></body></html>",
                                            "http://127.0.0.1/")
        })")
                                : QByteArray();
    // The WebEngine import is added only when a page is wanted, so the other windows do not load
    // that module. The Loader is written after the page, which places the dialog above the web
    // view as both fill the window.
    return QByteArrayLiteral("import QtQuick 2.15\nimport QtQuick.Window 2.15\n")
           + (web ? QByteArrayLiteral("import QtWebEngine 1.10\n") : QByteArray())
           + QByteArrayLiteral("Window {\n id: window\n property int screennr: 1\n"
                               " property bool virtualKeyboardVisible: true\n visible: true\n x: 0\n y: 0\n")
           + "width: " + QByteArray::number(width) + "\nheight: " + QByteArray::number(height) + "\n" + page
           + QByteArrayLiteral("\n Loader { objectName: \"dialog\"; anchors.fill: parent;"
                               " source: \"qrc:/qml/VirtualKeyboardDialog.qml\" }\n}\n");
}

// Holds one test window and the two items the tests look at most. The window owns its items, so
// the plain pointers are valid only as long as this object lives; a test keeps it in a local
// variable, and the window is gone before cleanup() runs.
struct Shown
{
    // The root object has no QML parent to delete it, so this pointer owns it and takes the whole
    // item tree down with it.
    std::unique_ptr<QQuickWindow> window;
    QQuickItem *dialog = nullptr;
    QQuickItem *panel = nullptr;

    // The position is relative to the panel's parent item, not to the scene; drag() and click()
    // map to the scene themselves.
    QPointF panelPos() const { return QPointF(panel->x(), panel->y()); }
    // Repeated items have no object parent: search the item tree.
    // With prefix, every item whose name begins with name.
    static void collect(QQuickItem *item, const QString &name, QList<QQuickItem *> &found, bool prefix = false)
    {
        // Exact matching is the default because the keys are numbered: as a prefix,
        // virtualKeyboardButton1 would also find virtualKeyboardButton10 to 19. The prefix form is
        // for gathering every key at once.
        if (prefix ? item->objectName().startsWith(name) : item->objectName() == name)
            found.append(item);
        // Parents are added before their children and siblings in childItems() order, so find()
        // returns the first match of a depth-first walk. Hidden items are found as well; callers
        // that count must check isVisible().
        for (QQuickItem *child : item->childItems())
            collect(child, name, found, prefix);
    }
    QList<QQuickItem *> findAll(const QString &name, bool prefix = false) const
    {
        QList<QQuickItem *> found;
        collect(window->contentItem(), name, found, prefix);
        return found;
    }
    QQuickItem *find(const QString &name) const
    {
        // If several items share the name, the first in tree order wins; a null result means that
        // there is none, so tests check it before use.
        const QList<QQuickItem *> found = findAll(name);
        return found.isEmpty() ? nullptr : found.first();
    }
    // The grid item of the display button that shows text in the current layout.
    QQuickItem *button(const QString &text) const
    {
        // The position in buttons() is also the number in the item's object name, and this link is
        // all that leads from a button to its item. The text is compared with what the button
        // shows now, so the answer depends on the current layout and modifiers.
        const QList<VirtualKeyboardButton *> buttons = VirtualKeyboard::instance()->buttons();
        for (int i = 0; i < buttons.size(); ++i) {
            // Disabled buttons are passed over even if their text matches, and the first enabled
            // match decides.
            if (buttons.at(i)->enabled() && buttons.at(i)->displayName() == text)
                return find(QStringLiteral("virtualKeyboardButton%1").arg(i));
        }
        return nullptr;
    }
    void click(QQuickItem *item) const
    {
        // The click goes to the window at the item's centre, not to the item itself, so whatever
        // lies on top there receives it, as with a real pointer. An item that is covered or
        // outside the window would not react.
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(window.get(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }
    // Drags the panel by offset from a point of its background between
    // the header and the first row of keys.
    void drag(const QPoint &offset) const
    {
        // The 60 is in unscaled units and is multiplied by the dialog's own factor s, so the point
        // stays in the same gap at every scale. With a 1920 by 1080 window and the panel at (402,
        // 619), it is (960, 679).
        const QPoint start = panel->mapToScene(QPointF(panel->width() / 2, 60 * dialog->property("s").toReal()))
                                 .toPoint();
        QTest::mousePress(window.get(), Qt::LeftButton, Qt::NoModifier, start);
        // The pointer travels in ten steps, as a drag is only recognised from movement after the
        // press. For an offset of (-300, -200) the first move is at (-30, -20) from the start and
        // the last at the full offset, where the button is then released.
        for (int step = 1; step <= 10; ++step)
            QTest::mouseMove(window.get(), start + offset * step / 10);
        QTest::mouseRelease(window.get(), Qt::LeftButton, Qt::NoModifier, start + offset);
    }
    // Hiding goes through the window's property, the same one that the close text changes, so the
    // dialog sees it as it would in the player.
    void setKeyboardVisible(bool visible) const { window->setProperty("virtualKeyboardVisible", visible); }
};

} // namespace

// Each test makes its own window through show() and lets it go at its end; only the engine and the
// singletons outlive a test.
class TestVirtualKeyboardDialog : public QObject
{
    Q_OBJECT

    QQmlEngine *m_engine = nullptr;

    // Returns null, with a warning that tells the reason, if the QML does not compile, an item is
    // missing or the window is not exposed in time. Callers must check the result with QVERIFY
    // before they use it. Settings that a test needs from the start have to be made before this
    // call.
    std::unique_ptr<Shown> show(int width, int height, bool web = false)
    {
        auto shown = std::make_unique<Shown>();
        QQmlComponent component(m_engine);
        // The QML text is passed in directly, so nothing is fetched from this URL; it serves as
        // the base for relative addresses and names the source in error messages.
        component.setData(windowQml(width, height, web), QUrl(QStringLiteral("qrc:/test/Window.qml")));
        // If the root were not a window, the cast would give null and end in the same branch as a
        // compile error.
        shown->window.reset(qobject_cast<QQuickWindow *>(component.create()));
        if (!shown->window) {
            qWarning("%s", qPrintable(component.errorString()));
            return nullptr;
        }
        // The named item is the Loader; the dialog is what it has loaded, in its item property.
        // That stays null if the source could not be loaded, which the check below catches.
        QQuickItem *loader = shown->find(QStringLiteral("dialog"));
        shown->dialog = loader ? qobject_cast<QQuickItem *>(loader->property("item").value<QObject *>()) : nullptr;
        shown->panel = shown->find(QStringLiteral("virtualKeyboardPanel"));
        // Waiting for exposure comes last, once the pointers are known to be set. Mouse events and
        // positions mean little before the window is on the screen and its items are laid out.
        if (!shown->dialog || !shown->panel || !QTest::qWaitForWindowExposed(shown->window.get())) {
            qWarning("dialog %p, panel %p", static_cast<void *>(shown->dialog), static_cast<void *>(shown->panel));
            return nullptr;
        }
        return shown;
    }

    static void setSetting(const char *key, const QVariant &value)
    {
        // The change is made in the shared configuration and would reach the following tests if
        // cleanup() did not set the value back. A test that changes a further setting has to add
        // it there.
        PlayerConfig::instance()->setLocalValue(QLatin1String(key), value);
    }

private slots:
    void initTestCase()
    {
        PlayerConfig::instance();
        // The QML types have to be registered before the first component that uses them is
        // compiled.
        registerPlayerContentTypes();
        VirtualKeyboard::instance()->setLayout(QStringLiteral("en"));
        // The engine is a child of the test object and so outlives every window, which are local
        // to the test functions.
        m_engine = new QQmlEngine(this);
        // The dialog's QML looks these two names up in the context, so they are set before show()
        // creates anything.
        m_engine->rootContext()->setContextProperty(QStringLiteral("config"), PlayerConfig::instance());
        m_engine->rootContext()->setContextProperty(QStringLiteral("virtualkeyboard"), VirtualKeyboard::instance());
    }

    // Qt Test calls this after each data row, also when a check failed and the test returned
    // early. Tests can therefore leave settings, layout and modifiers changed.
    void cleanup()
    {
        // The player's defaults.
        setSetting("VIRTUAL_KEYBOARD_DRAG_ENABLED", QStringLiteral("true"));
        setSetting("VIRTUAL_KEYBOARD_POSITION_RESET_TIMEOUT", 10000);
        setSetting("VIRTUAL_KEYBOARD_DEFAULT_X", -1);
        setSetting("VIRTUAL_KEYBOARD_DEFAULT_Y", -1);
        setSetting("ENABLE_VIRTUAL_KEYBOARD_LAYOUT_CHANGE", QStringLiteral("false"));
        setSetting("VIRTUAL_KEYBOARD_SCALE_FACTOR", 100);
        VirtualKeyboard::instance()->setLayout(QStringLiteral("en"));
        // levelLabelsFollowTheModifiers() ends with Shift and Alt set and
        // shiftShowsItsActiveIcon() with Shift active; left on, they would change the texts by
        // which button() finds a key.
        VirtualKeyboard::instance()->resetModifiers();
    }

    // The expected scale is a whole percentage, the smallest of the setting, the width over 1116
    // and the height over 445, rounded down. For 800 by 600 the width decides: 800 / 1116 is 71.7
    // %, so 71. For 720 by 1280 it is 64.5 %, so 64.
    void scaleFitsTheWindow_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<int>("setting"); // 0: default
        QTest::addColumn<int>("scale");
        QTest::newRow("full HD") << QSize(1920, 1080) << 0 << 100;
        // The window would allow more, 1280 / 1116 being 114 %, but the setting of 100 is an upper
        // limit.
        QTest::newRow("setting limits") << QSize(1280, 720) << 0 << 100;
        QTest::newRow("narrow") << QSize(800, 600) << 0 << 71;
        QTest::newRow("portrait") << QSize(720, 1280) << 0 << 64;
        // Here the height decides: 300 / 445 is 67.4 %, so 67. The gap of 16 below the panel is
        // not counted; with it, 300 / 461 would give 65.
        QTest::newRow("low") << QSize(1920, 300) << 0 << 67;
        QTest::newRow("smaller setting") << QSize(1920, 1080) << 50 << 50;
    }

    void scaleFitsTheWindow()
    {
        QFETCH(QSize, window);
        QFETCH(int, setting);
        QFETCH(int, scale);
        // For 0 nothing is written and the default of 100 applies, as cleanup() leaves it after
        // each row.
        if (setting)
            setSetting("VIRTUAL_KEYBOARD_SCALE_FACTOR", setting);
        const auto shown = show(window.width(), window.height());
        QVERIFY(shown);
        QCOMPARE(shown->dialog->property("scaleFactor").toInt(), scale);
        const qreal s = scale / 100.0;
        // At 71 % the panel is 792.36 by 315.95 and, in a window of 800 by 600, stands at (3.82,
        // 272.69). The gap at the bottom shrinks with the scale too, to 11.36.
        QCOMPARE(shown->panel->size(), QSizeF(1116 * s, 445 * s));
        // Centred, its bottom 16 s above the window's bottom.
        QCOMPARE(shown->panelPos(), QPointF((window.width() - 1116 * s) / 2, window.height() - 445 * s - 16 * s));
        // A 2 by 2 key is 64 s square, in whole pixels below a scale of 1...
        QQuickItem *q = shown->button(QStringLiteral("q"));
        // The key is looked up by its text, so this also proves that the layout is loaded and its
        // items are there; a null item would crash the lines below.
        QVERIFY(q);
        if (scale == 100)
            QCOMPARE(q->size(), QSizeF(64, 64));
        // Whole pixels cannot hit 64 s exactly: at 71 % that is 45.44. Less than 2 pixels of
        // difference is allowed, but the key must stay exactly square.
        QVERIFY2(qAbs(q->width() - 64 * s) < 2 && q->width() == q->height(),
                 qPrintable(QStringLiteral("%1x%2").arg(q->width()).arg(q->height())));
        // ...and every key lies on the panel's background (4 inside its rectangle), the row's last
        // one too (rounded up to whole pixels key by key, rows once ran past the panel).
        const QRectF background = QRectF(QPointF(0, 0), shown->panel->size()).adjusted(4, 4, -4, -4);
        // Counted so that the loop cannot pass by finding nothing to check.
        int keys = 0;
        for (QQuickItem *key : shown->findAll(QStringLiteral("virtualKeyboardButton"), true)) {
            // Items of keys that are not shown are still in the tree, and their geometry says
            // nothing about the layout.
            if (!key->isVisible())
                continue;
            ++keys;
            // The key's rectangle is brought into the panel's coordinates, those of the
            // background. At full scale the background runs from 4 to 1112 across and from 4 to
            // 441 down; a key that just touches an edge still counts as inside.
            const QRectF where = key->mapRectToItem(shown->panel, QRectF(QPointF(0, 0), key->size()));
            QVERIFY2(background.contains(where),
                     qPrintable(QStringLiteral("key at %1,%2 %3x%4 off %5 wide")
                                    .arg(where.x()).arg(where.y()).arg(where.width()).arg(where.height())
                                    .arg(background.right())));
        }
        QVERIFY(keys > 40);
    }

    void dragging_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::newRow("enabled") << true;
        QTest::newRow("disabled") << false;
    }

    void dragging()
    {
        QFETCH(bool, enabled);
        // The switch is stored as the text "true" or "false", not as a bool, in the same form that
        // cleanup() writes.
        setSetting("VIRTUAL_KEYBOARD_DRAG_ENABLED", enabled ? QStringLiteral("true") : QStringLiteral("false"));
        const auto shown = show(1920, 1080);
        QVERIFY(shown);
        const QPointF before = shown->panelPos();
        shown->drag(QPoint(-300, -200));
        // The drag starts once the pointer moved beyond the threshold.
        const QPointF moved = shown->panelPos() - before;
        // The way lost to the threshold makes the panel lag behind the pointer, by at most 50
        // across and 40 down here. It must not go further than the pointer did, hence the limits
        // at -300 and -200.
        if (enabled)
            QVERIFY2(moved.x() <= -250 && moved.x() >= -300 && moved.y() <= -160 && moved.y() >= -200,
                     qPrintable(QStringLiteral("%1 %2").arg(moved.x()).arg(moved.y())));
        else
            QCOMPARE(moved, QPointF());
        // Never beyond the window.
        shown->drag(QPoint(-1500, -1500));
        // From its place after the first drag, the panel would land far above and to the left of
        // the window, so both coordinates stop at 0. With dragging off, it has not moved at all
        // since the start.
        QCOMPARE(shown->panelPos(), enabled ? QPointF(0, 0) : before);
    }

    // The window controller sizes the window after its QML was made: the
    // panel keeps to its place as the size comes, until it is dragged.
    void followsTheWindowsSize()
    {
        // The window starts too narrow for the full panel: 640 / 1116 gives a scale of 57. After
        // the resize, both scale and place must be worked out again.
        const auto shown = show(640, 480);
        QVERIFY(shown);
        shown->window->resize(1920, 1080);
        // A resize takes effect through the event loop, so the value is polled. The place is that
        // of the full scale: (1920 - 1116) / 2 = 402 and 1080 - 445 - 16 = 619.
        QTRY_COMPARE(shown->panelPos(), QPointF(402, 619));
        shown->drag(QPoint(-200, -300));
        const QPointF dragged = shown->panelPos();
        // Without any threshold the panel would be at (202, 319). The limits leave room for the
        // lag, yet show that it has clearly left (402, 619).
        QVERIFY(dragged.x() < 300 && dragged.y() < 400);
        shown->window->resize(1920, 1200);
        // The place follows the size only once the items have it: until
        // then a panel that is pulled back would still be where it was left.
        QTRY_COMPARE(shown->dialog->height(), 1200.0);
        // The resting place at the bottom has moved on to 739, while the dragged panel stays put.
        // Checking both tells a panel that keeps its place from a dialog that has not noticed the
        // new size.
        QCOMPARE(shown->dialog->property("bottomY").toReal(), 1200.0 - 445 - 16);
        QCOMPARE(shown->panelPos(), dragged);
    }

    // A default of -1 stands for no configured place, so the panel goes back to the centre at the
    // bottom. Other values are taken as the panel's position itself.
    void positionResetsAfterHiding_data()
    {
        QTest::addColumn<int>("defaultX");
        QTest::addColumn<int>("defaultY");
        QTest::addColumn<QPointF>("reset");
        QTest::newRow("centred at the bottom") << -1 << -1 << QPointF(402, 619);
        QTest::newRow("configured") << 100 << 50 << QPointF(100, 50);
    }

    void positionResetsAfterHiding()
    {
        QFETCH(int, defaultX);
        QFETCH(int, defaultY);
        QFETCH(QPointF, reset);
        // Short enough to wait for, and written before show() so that the dialog has it from the
        // start.
        setSetting("VIRTUAL_KEYBOARD_POSITION_RESET_TIMEOUT", 600);
        setSetting("VIRTUAL_KEYBOARD_DEFAULT_X", defaultX);
        setSetting("VIRTUAL_KEYBOARD_DEFAULT_Y", defaultY);
        const auto shown = show(1920, 1080);
        QVERIFY(shown);
        shown->drag(QPoint(-200, -300));
        const QPointF dragged = shown->panelPos();
        QVERIFY(dragged.x() < 300 && dragged.y() < 400);

        // Shown again in time: where it was left, and the time starts anew.
        shown->setKeyboardVisible(false);
        // Both changes are made without returning to the event loop, so the 600 ms cannot run out
        // in between.
        shown->setKeyboardVisible(true);
        QCOMPARE(shown->panelPos(), dragged);
        shown->setKeyboardVisible(false);
        QElapsedTimer hidden;
        hidden.start();
        // The panel is still hidden while this polls; its coordinates change all the same. The
        // limit of 5000 only bounds a failure.
        QTRY_COMPARE_WITH_TIMEOUT(shown->panelPos(), reset, 5000);
        // Guards against a reset that comes at once on hiding. The stopwatch is started after the
        // property was set and timers are not exact, so 50 ms less than the timeout is accepted.
        QVERIFY2(hidden.elapsed() >= 550, qPrintable(QString::number(hidden.elapsed())));
    }

    void layoutDropdown_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::newRow("layout change off") << false;
        QTest::newRow("layout change on") << true;
    }

    void layoutDropdown()
    {
        QFETCH(bool, enabled);
        setSetting("ENABLE_VIRTUAL_KEYBOARD_LAYOUT_CHANGE", enabled ? QStringLiteral("true") : QStringLiteral("false"));
        const auto shown = show(1920, 1080);
        QVERIFY(shown);
        QQuickItem *header = shown->find(QStringLiteral("virtualKeyboardLayoutHeader"));
        QVERIFY(header);
        // The setting decides whether the header is visible, not whether it exists: it must be
        // found in both rows.
        QCOMPARE(header->isVisible(), enabled);
        if (!enabled)
            return;
        QVERIFY(!shown->dialog->property("layoutDropdownActive").toBool());
        shown->click(header);
        QVERIFY(shown->dialog->property("layoutDropdownActive").toBool());

        // The list is gathered after the click, as the entries are filtered by visibility and
        // count only while the dropdown is open.
        QList<QQuickItem *> entries;
        for (QQuickItem *item : shown->findAll(QStringLiteral("virtualKeyboardLayoutEntry"))) {
            if (item->isVisible())
                entries.append(item);
        }
        const int layouts = VirtualKeyboard::instance()->layouts().size();
        QCOMPARE(layouts, 14);
        // One entry fewer than there are layouts. They are spread over two columns, 7 and 6.
        QCOMPARE(entries.size(), 13);
        // Entries are counted by their x coordinate. The map is sorted by key, so its values come
        // from left to right: 7 in the left column, then 6.
        QMap<qreal, int> perColumn;
        for (QQuickItem *entry : entries)
            ++perColumn[entry->x()];
        QCOMPARE(perColumn.values(), (QList<int>{7, 6}));

        // The first entry of the first column makes its layout current.
        QQuickItem *first = entries.first();
        // The order in the item tree need not be the order on the screen, so the top entry is
        // searched by position: x of 0 and the smallest y.
        for (QQuickItem *entry : entries) {
            if (entry->x() == 0 && entry->y() < first->y())
                first = entry;
        }
        // The id is copied before the click, because currentLayout() answers for the new layout
        // afterwards. A choice also has to close the dropdown.
        const QString previous = VirtualKeyboard::instance()->currentLayout()->id();
        shown->click(first);
        QVERIFY(VirtualKeyboard::instance()->currentLayout()->id() != previous);
        QVERIFY(!shown->dialog->property("layoutDropdownActive").toBool());
    }

    void levelLabelsFollowTheModifiers()
    {
        const auto shown = show(1920, 1080);
        QVERIFY(shown);
        VirtualKeyboardButton *one = nullptr;
        int index = -1;
        const QList<VirtualKeyboardButton *> buttons = VirtualKeyboard::instance()->buttons();
        // The search uses the text without modifiers and keeps the index beside the button, since
        // the index is needed for the item's name.
        for (int i = 0; i < buttons.size() && !one; ++i) {
            if (buttons.at(i)->unmodifiedDisplayName() == QLatin1String("1")) {
                one = buttons.at(i);
                index = i;
            }
        }
        // A button with showInactiveKeys() shows all four levels at once, each in a label of its
        // own; the main label then stays empty.
        QVERIFY(one && one->showInactiveKeys());
        QQuickItem *item = shown->find(QStringLiteral("virtualKeyboardButton%1").arg(index));
        // Searches only below this key's item, as the label names repeat in other keys. It gives
        // null for an unknown name.
        auto label = [item](const char *name) {
            QList<QQuickItem *> found;
            Shown::collect(item, QLatin1String(name), found);
            return found.value(0);
        };
        QCOMPARE(label("mainLabel")->property("text").toString(), QString());
        QCOMPARE(label("baseLabel")->property("text").toString(), QStringLiteral("1"));
        QCOMPARE(label("shiftLabel")->property("text").toString(), QStringLiteral("!"));
        QCOMPARE(label("altLabel")->property("text").toString(), QStringLiteral("¡"));
        QCOMPARE(label("shiftAltLabel")->property("text").toString(), QStringLiteral("¹"));
        for (const char *name : {"baseLabel", "shiftLabel", "altLabel", "shiftAltLabel"})
            QVERIFY2(label(name)->isVisible(), name);

        const QColor text(one->textColor());
        const QColor faded(one->inactiveTextColor());
        // With equal colours, the comparisons below could not tell an active level from an
        // inactive one.
        QVERIFY(text != faded);
        // Reads the label anew at each call, so the colour is the one after the latest change of
        // modifiers.
        auto colour = [&label](const char *name) { return label(name)->property("color").value<QColor>(); };
        QCOMPARE(colour("baseLabel"), text);
        QCOMPARE(colour("shiftLabel"), faded);
        VirtualKeyboard::instance()->setModifiers(Qt::ShiftModifier);
        QCOMPARE(colour("baseLabel"), faded);
        QCOMPARE(colour("shiftLabel"), text);
        QCOMPARE(colour("shiftAltLabel"), faded);
        // Shift with Alt is a level of its own: the label for Shift alone fades again, though
        // Shift is still set.
        VirtualKeyboard::instance()->setModifiers(Qt::ShiftModifier | Qt::AltModifier);
        QCOMPARE(colour("shiftAltLabel"), text);
        QCOMPARE(colour("shiftLabel"), faded);
    }

    void shiftShowsItsActiveIcon()
    {
        const auto shown = show(1920, 1080);
        QVERIFY(shown);
        const QList<VirtualKeyboardButton *> buttons = VirtualKeyboard::instance()->buttons();
        int index = -1;
        for (int i = 0; i < buttons.size() && index < 0; ++i) {
            // The key has no text to go by, so it is recognised by the end of its icon's path. The
            // first enabled one is used.
            if (buttons.at(i)->enabled() && buttons.at(i)->icon().endsWith(QLatin1String("/shift_key.svg")))
                index = i;
        }
        QVERIFY(index >= 0);
        QQuickItem *item = shown->find(QStringLiteral("virtualKeyboardButton%1").arg(index));
        QList<QQuickItem *> icons;
        Shown::collect(item, QStringLiteral("icon"), icons);
        QVERIFY(!icons.isEmpty());
        QQuickItem *icon = icons.first();
        QCOMPARE(icon->property("source").toUrl().toString(), buttons.at(index)->icon());
        // The key icons are SVG images: decoded (status Ready), not an error.
        QTRY_COMPARE(icon->property("status").toInt(), 1);
        // A click on the item must change the keyboard's state, and the icon must follow from that
        // state. The source is compared at once, while the decoding of the new image is waited for
        // again.
        shown->click(item);
        QVERIFY(VirtualKeyboard::instance()->shiftActive());
        QVERIFY(buttons.at(index)->active());
        QVERIFY(!buttons.at(index)->activeIcon().isEmpty());
        QCOMPARE(icon->property("source").toUrl().toString(), buttons.at(index)->activeIcon());
        QTRY_COMPARE(icon->property("status").toInt(), 1);
    }

    // The dialog's labels name Montserrat Medium; the window loads it from
    // the player's resources.
    void montserratShipsWithThePlayer()
    {
        // Gives -1 if the resource is missing or is not a usable font.
        const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/Montserrat-Medium.ttf"));
        QVERIFY(id >= 0);
        QVERIFY2(QFontDatabase::applicationFontFamilies(id).contains(QStringLiteral("Montserrat")),
                 qPrintable(QFontDatabase::applicationFontFamilies(id).join(QLatin1String(", "))));
        // Without the font, the system's fallback family would answer.
        QCOMPARE(QFontInfo(QFont(QStringLiteral("Montserrat Medium"))).family(), QStringLiteral("Montserrat Medium"));
    }

    void closeTextHidesTheKeyboard()
    {
        const auto shown = show(1920, 1080);
        QVERIFY(shown);
        QQuickItem *close = shown->find(QStringLiteral("virtualKeyboardClose"));
        QVERIFY(close);
        // An empty text would leave nothing to see or to click.
        QVERIFY(!close->property("text").toString().isEmpty());
        shown->click(close);
        QCOMPARE(shown->window->property("virtualKeyboardVisible").toBool(), false);
    }

    void typesIntoAWebTextField()
    {
        const auto shown = show(1920, 1080, true);
        QVERIFY(shown);
        // Only the window built with a page contains this item.
        QObject *view = shown->find(QStringLiteral("view"));
        QVERIFY(view);
        // Both conditions are needed: a view that has not begun to load is not loading either, but
        // its progress is still below 100.
        QTRY_VERIFY_WITH_TIMEOUT(!view->property("loading").toBool() && view->property("loadProgress").toInt() == 100,
                                 20000);
        // The user taps the field first.
        QTest::mouseClick(shown->window.get(), Qt::LeftButton, Qt::NoModifier, QPoint(30, 15));
        // Focus in the view comes before typing, since the keys have to reach the page from there.
        QTRY_VERIFY(view->property("activeFocus").toBool());
        QQuickItem *a = shown->button(QStringLiteral("a"));
        QVERIFY(a);
        shown->click(a);
        shown->click(a);
        // Clicking keys must not take the focus from the page, or the following characters would
        // be lost. Two clicks show that the key works more than once.
        QVERIFY(view->property("activeFocus").toBool());
        // Each poll asks the page again and then compares what an earlier request brought back, as
        // the answer to the new one is not there yet. The comma operator puts both into the single
        // condition that the macro repeats.
        QTRY_VERIFY_WITH_TIMEOUT(
            (QMetaObject::invokeMethod(view, "readField"), view->property("fieldValue").toString() == QLatin1String("aa")),
            10000);
    }
};

OV_TEST_XVFB_MAIN_WITH(TestVirtualKeyboardDialog, [] {
    // The player's controls style.
    qputenv("QT_QUICK_CONTROLS_STYLE", "material");
    // Chromium does not start as root with its sandbox on, so root gets --no-sandbox. Flags
    // already set by whoever runs the test are kept.
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", ::geteuid() == 0 ? "--no-sandbox" : "");
    WebEngineBackend().prepareApplication();
})

#include "tst_virtualkeyboarddialog.moc"
