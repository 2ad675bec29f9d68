/*
 * Reads keyboard layouts from an XML file, shows one of them at a time through a shared pool of
 * buttons and turns clicks into key events for a window. loadLayouts() chooses the file and
 * parse() builds layouts, buttons and keys in document order, each attached to the last parent
 * read. These are templates: setCurrentLayout() copies a layout's buttons into the pool m_buttons,
 * which is as long as the largest layout. The modifiers and a pending dead key last from one click
 * to the next, and click() either changes this state, switches the layout or sends an event.
 */
#include "virtualkeyboard.h"

#include "base/paths.h"
#include "contentlogging.h"
#include "core/playerconfig.h"
#include "core/playersettingkeys.h"
#include "virtualkeyboardbutton.h"
#include "virtualkeyboardbuttonkey.h"
#include "virtualkeyboardlayout.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QWindow>
#include <QXmlStreamReader>

#include <algorithm>

// The presets live in the library's own resource file, which a static link
// would otherwise drop.
static void initPresetResources()
{
    // Q_INIT_RESOURCE can't be used inside a namespace, which is why this function stands outside
    // the anonymous one below.
    Q_INIT_RESOURCE(presets);
}

namespace {

// A missing and an empty attribute both give the fallback. Otherwise only "true", in any case, and
// "1" count as true; "yes" is false even where the fallback is true.
bool boolAttribute(const QXmlStreamAttributes &attributes, const QString &name, bool fallback)
{
    const QString value = attributes.value(name).toString();
    if (value.isEmpty())
        return fallback;
    return value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || value == QLatin1String("1");
}

// Zero is treated like a missing or unreadable number: columnSpan="0" gives the fallback of 2.
int intAttribute(const QXmlStreamAttributes &attributes, const QString &name, int fallback)
{
    bool ok = false;
    const int value = attributes.value(name).toInt(&ok);
    return ok && value != 0 ? value : fallback;
}

// An empty attribute counts as missing, so a button can't blank out a default: color="" still
// gives the default button colour.
QString textAttribute(const QXmlStreamAttributes &attributes, const QString &name, const QString &fallback = QString())
{
    const QString value = attributes.value(name).toString();
    return value.isEmpty() ? fallback : value;
}

// For these keys readKey() leaves the text empty. Otherwise the fallback to the key's name would
// make a Backspace key type the word "Backspace".
bool typesNoText(int keyCode)
{
    switch (keyCode) {
    case Qt::Key_Tab: case Qt::Key_Backspace: case Qt::Key_Enter: case Qt::Key_Left: case Qt::Key_Up:
    case Qt::Key_Right: case Qt::Key_Down: case Qt::Key_Shift: case Qt::Key_Control: case Qt::Key_Meta:
    case Qt::Key_Alt: case Qt::Key_CapsLock: case Qt::Key_Menu: case Qt::Key_AltGr:
        return true;
    default:
        return false;
    }
}

int parseKey(const QString &name)
{
    const QKeySequence sequence = QKeySequence::fromString(name, QKeySequence::PortableText);
    if (sequence.isEmpty())
        return Qt::Key_unknown;
    // Only the first combination counts, and its modifiers are cut off: "Ctrl+A" gives Key_A.
    // Key_unknown has no bits in the modifier mask, so it passes through unchanged and the caller
    // can still test for it.
    return sequence[0] & ~int(Qt::KeyboardModifierMask);
}

QObject *windowOfScreen(int screenNumber)
{
    const auto windows = QGuiApplication::topLevelWindows();
    for (QWindow *window : windows) {
        // Windows without the property are skipped explicitly, since an invalid variant converts
        // to 0 and would pass for screen 0.
        const QVariant number = window->property("screennr");
        if (number.isValid() && number.toInt() == screenNumber)
            return window;
    }
    return nullptr;
}

void installPreset(const QString &path)
{
    // A preset already on disk is left as it is, so local changes to it survive a restart. The
    // directory must exist; loadLayouts() creates it first.
    if (QFileInfo::exists(path))
        return;
    QFile resource(QStringLiteral(":/datatemplate/presets/") + QFileInfo(path).fileName());
    if (!resource.open(QIODevice::ReadOnly))
        return;
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(resource.readAll());
}

} // namespace

VirtualKeyboard::VirtualKeyboard() : m_windowLookup(windowOfScreen) {}

VirtualKeyboard::~VirtualKeyboard()
{
    qDeleteAll(m_layouts);
    qDeleteAll(m_buttons);
    // Keys are deleted through m_keys, which readKey() fills, and not through the buttons, because
    // a layout's button and the pool button showing it refer to the same keys. They go last, after
    // the objects that point to them.
    qDeleteAll(m_keys);
}

VirtualKeyboard *VirtualKeyboard::instance()
{
    // Created and loaded on the first call and then kept until the process ends, as nothing here
    // deletes it. Loading selects no layout; that takes setLayout() or setCurrentLayout().
    static VirtualKeyboard *keyboard = [] {
        auto *created = new VirtualKeyboard;
        created->loadLayouts();
        created->m_modifiers = 0;
        return created;
    }();
    return keyboard;
}

int VirtualKeyboard::getKeyFromString(const QString &name)
{
    // QKeySequence reads these names as modifiers and not as keys of their own, so they are
    // matched first, with exact case.
    if (name == QLatin1String("Shift"))
        return Qt::Key_Shift;
    if (name == QLatin1String("Alt"))
        return Qt::Key_Alt;
    if (name == QLatin1String("AltGr"))
        return Qt::Key_AltGr;
    if (name == QLatin1String("Ctrl"))
        return Qt::Key_Control;
    if (name == QLatin1String("Meta"))
        return Qt::Key_Meta;
    int code = parseKey(name);
    // A two-character name that is no key itself is tried again with its first character: "ab"
    // gives Key_A, while "F1" has already been recognised above. If that fails too, the error is
    // logged and Key_unknown returned.
    if (code == Qt::Key_unknown && name.size() == 2)
        code = parseKey(name.left(1));
    if (code == Qt::Key_unknown) {
        qCCritical(lcVirtualKeyboard, "Error in VirtualKeyboard::getKeyFromString: key '%s' could not be identified.",
                   name.toUtf8().constData());
    }
    return code;
}

void VirtualKeyboard::buildCompositionTable()
{
    m_composition = DeadKeyComposition();
}

QString VirtualKeyboard::compose(const QString &text, const QString &deadKey) const
{
    return m_composition.compose(text, deadKey);
}

void VirtualKeyboard::loadLayouts()
{
    const QString presetDir = QString::fromStdString(paths::getPresetDir("ovPlayer"));
    const QString mediaDir = QString::fromStdString(paths::getMediaBaseDir());
    loadLayouts(presetDir, mediaDir, PlayerConfig::instance()->getString(QString(playerkeys::VIRTUAL_KEYBOARD_FILE)));
}

// A file in mediaDir wins over the preset named by the setting, and the light preset is the last
// resort. presetDir is joined to the file names as it stands, so it must end with a separator.
void VirtualKeyboard::loadLayouts(const QString &presetDir, const QString &mediaDir, const QString &fileSetting)
{
    buildCompositionTable();
    initPresetResources();
    QString candidate = presetDir + fileSetting;
    const QString lightPreset = presetDir + QStringLiteral("virt_keyboard.xml");
    const QString darkPreset = presetDir + QStringLiteral("virt_keyboard_dark.xml");
    QDir().mkpath(presetDir);

    // A layout file delivered as content takes effect by its name alone.
    const QStringList mediaFiles = QDir(mediaDir).entryList(QDir::Files, QDir::Unsorted);
    for (const QString &name : mediaFiles) {
        // The setting only has to occur in the name: "kb.xml" also finds "12_kb.xml". The first
        // match in the unsorted listing is taken.
        if (name.contains(fileSetting)) {
            candidate = QDir(mediaDir).filePath(name);
            break;
        }
    }
    // Installed before the check below, so that on a first start a setting that names a preset,
    // and the fallback itself, find their file.
    installPreset(lightPreset);
    installPreset(darkPreset);
    if (!QFileInfo::exists(candidate))
        candidate = lightPreset;

    qCInfo(lcVirtualKeyboard, "Initializing virtual keyboard with layout file '%s'.", qUtf8Printable(candidate));
    QFile file(candidate);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qCCritical(lcVirtualKeyboard, "Virtual keyboard layout file '%s' cannot be opened.", qUtf8Printable(candidate));
        return;
    }
    parse(&file);
    file.close();

    // Decomposition splits an accented letter into base letter and accent: "Čeština" is compared
    // as "c" plus a caron and comes before "Dansk", where the single character would sort after
    // "z".
    const auto sortKey = [](const VirtualKeyboardLayout *layout) {
        return layout->displayName().toLower().normalized(QString::NormalizationForm_KD);
    };
    // Sorting has to wait until parsing is done, because readButton() and readKey() take the last
    // entry of m_layouts as the layout being read. Equal names keep their order in the file.
    std::stable_sort(m_layouts.begin(), m_layouts.end(),
                     [&](const VirtualKeyboardLayout *a, const VirtualKeyboardLayout *b) {
                         return sortKey(a) < sortKey(b);
                     });
}

// Works on start elements alone and doesn't track nesting, so a Button belongs to the latest
// Layout and a Key to that layout's latest Button. A syntax error ends the loop; what was read up
// to that point stays in use.
void VirtualKeyboard::parse(QIODevice *device)
{
    QXmlStreamReader reader(device);
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QStringRef name = reader.name();
        if (name == QLatin1String("VirtualKeyboard"))
            readRoot(reader.attributes());
        else if (name == QLatin1String("Layout"))
            readLayout(reader.attributes());
        else if (name == QLatin1String("Button"))
            readButton(reader.attributes());
        else if (name == QLatin1String("Key"))
            readKey(reader.attributes());
    }
    if (reader.hasError())
        qCCritical(lcVirtualKeyboard, "Error reading file: %s", qUtf8Printable(reader.errorString()));
}

void VirtualKeyboard::readRoot(const QXmlStreamAttributes &attributes)
{
    m_backgroundColor = textAttribute(attributes, QStringLiteral("backgroundColor"));
    // Falls back to the colour read on the line above, so a root with one colour gives a plain
    // background. The defaults below are used by readButton(), so the root's attributes must be
    // read before the buttons.
    m_backgroundColorEnd = textAttribute(attributes, QStringLiteral("backgroundColorEnd"), m_backgroundColor);
    m_dropdownColor = textAttribute(attributes, QStringLiteral("dropdownColor"));
    m_defaultButtonColor = textAttribute(attributes, QStringLiteral("defaultButtonColor"));
    m_defaultActiveButtonColor = textAttribute(attributes, QStringLiteral("defaultActiveButtonColor"));
    m_defaultTextColor = textAttribute(attributes, QStringLiteral("defaultTextColor"));
    m_defaultActiveTextColor = textAttribute(attributes, QStringLiteral("defaultActiveTextColor"));
    m_defaultInactiveTextColor = textAttribute(attributes, QStringLiteral("defaultInactiveTextColor"));
    m_closeString = textAttribute(attributes, QStringLiteral("closeString"));
}

void VirtualKeyboard::readLayout(const QXmlStreamAttributes &attributes)
{
    auto *layout = new VirtualKeyboardLayout(this);
    layout->setId(textAttribute(attributes, QStringLiteral("id")));
    layout->setDisplayName(textAttribute(attributes, QStringLiteral("displayName")));
    layout->setFullName(textAttribute(attributes, QStringLiteral("fullName")));
    layout->setCloseString(textAttribute(attributes, QStringLiteral("closeString")));
    layout->setEnabled(boolAttribute(attributes, QStringLiteral("enabled"), true));
    // Being last in the list makes this layout the target of the Button and Key elements that
    // follow.
    m_layouts.append(layout);
    m_layoutsById.insert(layout->id(), layout);
}

void VirtualKeyboard::readButton(const QXmlStreamAttributes &attributes)
{
    // A button ahead of the first layout has nothing to belong to and is dropped.
    if (m_layouts.isEmpty())
        return;
    VirtualKeyboardLayout *layout = m_layouts.constLast();
    auto *button = new VirtualKeyboardButton(this);
    button->setColumnSpan(intAttribute(attributes, QStringLiteral("columnSpan"), 2));
    button->setRowSpan(intAttribute(attributes, QStringLiteral("rowSpan"), 2));
    button->setColor(textAttribute(attributes, QStringLiteral("color"), m_defaultButtonColor));
    button->setActiveColor(textAttribute(attributes, QStringLiteral("activeColor"), m_defaultActiveButtonColor));
    button->setTextColor(textAttribute(attributes, QStringLiteral("textColor"), m_defaultTextColor));
    button->setActiveTextColor(textAttribute(attributes, QStringLiteral("activeTextColor"), m_defaultActiveTextColor));
    button->setInactiveTextColor(
        textAttribute(attributes, QStringLiteral("inactiveTextColor"), m_defaultInactiveTextColor));
    button->setIcon(textAttribute(attributes, QStringLiteral("icon")));
    // Uses the icon set just above as its fallback, so the order of these two lines matters.
    button->setActiveIcon(textAttribute(attributes, QStringLiteral("activeIcon"), button->icon()));
    button->setIconWidth(intAttribute(attributes, QStringLiteral("iconWidth"), 32));
    button->setIconHeight(intAttribute(attributes, QStringLiteral("iconHeight"), 32));
    button->setPlaceholder(boolAttribute(attributes, QStringLiteral("placeholder"), false));
    button->setShowInactiveKeys(boolAttribute(attributes, QStringLiteral("showInactiveKeys"), false));
    button->setShowAltInactiveKey(boolAttribute(attributes, QStringLiteral("showAltInactiveKey"), false));
    button->setShowShiftAltInactiveKey(boolAttribute(attributes, QStringLiteral("showShiftAltInactiveKey"), false));
    layout->addButton(button);
    // The pool grows by one whenever a layout outgrows it. After layouts of 40 and 45 buttons it
    // holds 45: the first adds 40, the second only its last five. One step is enough, as each call
    // adds a single button to the layout.
    if (layout->buttons().size() > m_buttons.size())
        m_buttons.append(new VirtualKeyboardButton(this));
}

void VirtualKeyboard::readKey(const QXmlStreamAttributes &attributes)
{
    if (m_layouts.isEmpty() || m_layouts.constLast()->buttons().isEmpty())
        return;
    VirtualKeyboardButton *button = m_layouts.constLast()->buttons().constLast();
    auto *key = new VirtualKeyboardButtonKey;
    m_keys.append(key);
    const QString value = textAttribute(attributes, QStringLiteral("keyValue"));
    // A key without a value gets code 0 and no error message, which suits keys that only carry
    // text.
    key->keyCode = value.isEmpty() ? 0 : getKeyFromString(value);
    // Without keyText the key types its own value, so keyValue="a" alone is enough for a letter.
    if (!typesNoText(key->keyCode))
        key->text = textAttribute(attributes, QStringLiteral("keyText"), value);
    // On a button with an icon the label stays empty. Otherwise it is displayName or, failing
    // that, the text the key types.
    if (button->icon().isEmpty())
        key->label = textAttribute(attributes, QStringLiteral("displayName"), key->text);
    key->dead = boolAttribute(attributes, QStringLiteral("dead"), false);
    key->layout = boolAttribute(attributes, QStringLiteral("layout"), false);
    // These flags say under which keyboard state the key is chosen on its button. They aren't sent
    // along: click() builds its event without modifiers. The key is handed to the button only when
    // they are complete.
    if (boolAttribute(attributes, QStringLiteral("shift"), false))
        key->modifiers |= Qt::ShiftModifier;
    if (boolAttribute(attributes, QStringLiteral("alt"), false))
        key->modifiers |= Qt::AltModifier;
    if (boolAttribute(attributes, QStringLiteral("ctrl"), false))
        key->modifiers |= Qt::ControlModifier;
    button->addKey(key);
}

void VirtualKeyboard::setLayout(const QString &id)
{
    // An unknown id is logged and leaves the current layout in place.
    VirtualKeyboardLayout *layout = layoutById(id);
    if (!layout) {
        qCCritical(lcVirtualKeyboard, "Virtual keyboard layout '%s' has not been defined.", qUtf8Printable(id));
        return;
    }
    setCurrentLayout(layout);
}

// Fills the existing pool buttons instead of replacing them, so objects handed out by getButtons()
// stay valid across a switch. A null layout counts as one without buttons and disables the whole
// pool.
void VirtualKeyboard::setCurrentLayout(VirtualKeyboardLayout *layout)
{
    m_currentLayout = layout;
    const QList<VirtualKeyboardButton *> source = layout ? layout->buttons() : QList<VirtualKeyboardButton *>();
    for (int i = 0; i < m_buttons.size(); ++i) {
        VirtualKeyboardButton *button = m_buttons.at(i);
        // The names follow from the keys, so they are noted before the keys change and compared
        // afterwards; only those that differ are signalled.
        const QString names[5] = {button->displayName(), button->unmodifiedDisplayName(), button->shiftDisplayName(),
                                  button->altDisplayName(), button->shiftAltDisplayName()};
        if (i < source.size()) {
            const VirtualKeyboardButton *from = source.at(i);
            button->setEnabled(true);
            button->setColumnSpan(from->columnSpan());
            button->setRowSpan(from->rowSpan());
            button->setColor(from->color());
            button->setActiveColor(from->activeColor());
            button->setTextColor(from->textColor());
            button->setActiveTextColor(from->activeTextColor());
            button->setInactiveTextColor(from->inactiveTextColor());
            button->setIcon(from->icon());
            button->setActiveIcon(from->activeIcon());
            button->setIconWidth(from->iconWidth());
            button->setIconHeight(from->iconHeight());
            button->setPlaceholder(from->placeholder());
            button->setShowInactiveKeys(from->showInactiveKeys());
            button->setShowAltInactiveKey(from->showAltInactiveKey());
            button->setShowShiftAltInactiveKey(from->showShiftAltInactiveKey());
            button->setKeys(from->keys());
        } else {
            // Pool buttons beyond this layout's length are switched off and lose their keys, so
            // nothing from the previous layout remains: with 45 in the pool and 40 in the layout,
            // the last five.
            button->setEnabled(false);
            button->setKeys(VirtualKeyboardKeyMap::create());
        }
        if (button->displayName() != names[0])
            emit button->displayNameChanged();
        if (button->unmodifiedDisplayName() != names[1])
            emit button->unmodifiedDisplayNameChanged();
        if (button->shiftDisplayName() != names[2])
            emit button->shiftDisplayNameChanged();
        if (button->altDisplayName() != names[3])
            emit button->altDisplayNameChanged();
        if (button->shiftAltDisplayName() != names[4])
            emit button->shiftAltDisplayNameChanged();
        button->updateActive();
    }
    // Each layout signals, not just the new one, because the layout that was current until now has
    // changed as well.
    for (VirtualKeyboardLayout *each : qAsConst(m_layouts))
        emit each->currentChanged();
    emit layoutChanged();
}

VirtualKeyboardButtonKey *VirtualKeyboard::keyAt(const QString &layoutId, int buttonIndex, int modifiers) const
{
    const VirtualKeyboardLayout *layout = layoutById(layoutId);
    return layout ? layout->keyAt(buttonIndex, modifiers) : nullptr;
}

void VirtualKeyboard::setModifiers(int modifiers)
{
    const int old = m_modifiers;
    if (modifiers == old)
        return;
    // Stored before the loop, so that updateActive() and slots reached by the signals already see
    // the new state. Of the names, only displayName depends on that state, so it is the only one
    // compared here.
    m_modifiers = modifiers;
    for (VirtualKeyboardButton *button : qAsConst(m_buttons)) {
        if (button->displayNameFor(modifiers) != button->displayNameFor(old))
            emit button->displayNameChanged();
        button->updateActive();
    }
    emit modifiersChanged();
}

// Modifier keys are dealt with first and leave a pending dead key alone, so an accent, then Shift,
// then a letter still gives an accented capital. Switching the layout keeps it too.
void VirtualKeyboard::click(VirtualKeyboardButtonKey *key, int screenNumber)
{
    if (!key)
        return;
    switch (key->keyCode) {
    case Qt::Key_Shift:
    case Qt::Key_CapsLock:
        // Shift and CapsLock act alike: the modifier stays on until clicked again, as nothing in
        // this method clears it after an ordinary key.
        toggleModifier(Qt::ShiftModifier);
        return;
    case Qt::Key_Control:
        toggleModifier(Qt::ControlModifier);
        return;
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
        toggleModifier(Qt::AltModifier);
        return;
    default:
        break;
    }
    // A dead key sends nothing and waits for the next ordinary key. A second dead key replaces the
    // first.
    if (key->dead) {
        m_pendingDeadKey = key->text;
        return;
    }
    if (key->layout) {
        setLayout(key->text);
        return;
    }
    QString text = key->text;
    if (!m_pendingDeadKey.isEmpty()) {
        text = compose(text, m_pendingDeadKey);
        // Used up here, before the window is looked up, so the accent is gone even if there is no
        // window to receive the text.
        m_pendingDeadKey.clear();
    }
    QObject *window = m_windowLookup ? m_windowLookup(screenNumber) : nullptr;
    if (!window)
        return;
    // The text already reflects Shift and the accent, so the event carries no modifiers. Only a
    // press is sent, no release. sendEvent() delivers it before returning, which is why the event
    // can live on the stack.
    QKeyEvent event(QEvent::KeyPress, key->keyCode, Qt::NoModifier, text, false, 1);
    QCoreApplication::sendEvent(window, &event);
}

QString VirtualKeyboard::currentLayoutDisplayName() const
{
    return m_currentLayout ? m_currentLayout->displayName() : QString();
}

QString VirtualKeyboard::currentLayoutCloseString() const
{
    return m_currentLayout ? m_currentLayout->closeString() : QString();
}

// The list is a new one, but the objects in it still belong to the keyboard and must not be
// deleted by the caller.
QList<QObject *> VirtualKeyboard::getLayouts() const
{
    QList<QObject *> list;
    for (VirtualKeyboardLayout *layout : m_layouts)
        list.append(layout);
    return list;
}

// Returns the whole pool, including the buttons that are disabled because the current layout is
// shorter.
QList<QObject *> VirtualKeyboard::getButtons() const
{
    QList<QObject *> list;
    for (VirtualKeyboardButton *button : m_buttons)
        list.append(button);
    return list;
}
