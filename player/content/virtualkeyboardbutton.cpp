/*
 * Picks the key a button stands for under the modifiers latched in its keyboard, and derives its
 * label, its lit state and its click from that key. The keyboard holds the modifiers and the
 * current layout; the button keeps its keys and its own colours. Lookups go through
 * keyForModifiers(), and a click hands the key found back to the keyboard.
 */
#include "virtualkeyboardbutton.h"

#include "virtualkeyboard.h"
#include "virtualkeyboardbuttonkey.h"

VirtualKeyboardButton::VirtualKeyboardButton(VirtualKeyboard *keyboard)
    : m_keyboard(keyboard ? keyboard : VirtualKeyboard::instance()),
      m_keys(VirtualKeyboardKeyMap::create())
{
    // The defaults are copied once; a default that changes later does not reach a button already
    // built.
    m_color = m_keyboard->defaultButtonColor();
    m_activeColor = m_keyboard->defaultActiveButtonColor();
    m_textColor = m_keyboard->defaultTextColor();
    m_activeTextColor = m_keyboard->defaultActiveTextColor();
    m_inactiveTextColor = m_keyboard->defaultInactiveTextColor();
}

void VirtualKeyboardButton::addKey(VirtualKeyboardButtonKey *key)
{
    m_keys->insert(key->modifiers, key);
}

// With keys for 0 and Shift only, Control+Alt+Shift loses Control, then Alt, and ends at the Shift
// key. Null means that even the plain set has no key, so callers must expect it.
VirtualKeyboardButtonKey *VirtualKeyboardButton::keyForModifiers(int modifiers, bool exactOnly) const
{
    for (;;) {
        if (VirtualKeyboardButtonKey *key = m_keys->value(modifiers, nullptr))
            return key;
        if (exactOnly)
            return nullptr;
        if (modifiers & Qt::ControlModifier)
            modifiers &= ~Qt::ControlModifier;
        else if (modifiers & Qt::AltModifier)
            modifiers &= ~Qt::AltModifier;
        else if (modifiers & Qt::ShiftModifier)
            modifiers &= ~Qt::ShiftModifier;
        else
            return nullptr;
    }
}

VirtualKeyboardButtonKey *VirtualKeyboardButton::currentKey() const
{
    return keyForModifiers(m_keyboard->modifiers(), false);
}

QString VirtualKeyboardButton::displayNameFor(int modifiers) const
{
    // Such buttons show their AltGr character in a corner, not in the middle.
    if (m_showAltInactiveKey)
        modifiers &= ~Qt::AltModifier;
    const VirtualKeyboardButtonKey *key = keyForModifiers(modifiers, false);
    return key ? key->label : QString();
}

QString VirtualKeyboardButton::displayName() const
{
    return displayNameFor(m_keyboard->modifiers());
}

// Exact match, so a corner label stays empty instead of repeating the plain character.
QString VirtualKeyboardButton::labelOf(int modifiers) const
{
    const VirtualKeyboardButtonKey *key = keyForModifiers(modifiers, true);
    return key ? key->label : QString();
}

void VirtualKeyboardButton::updateActive()
{
    const VirtualKeyboardButtonKey *key = currentKey();
    const int modifiers = m_keyboard->modifiers();
    bool active = false;
    if (key) {
        switch (key->keyCode) {
        case Qt::Key_Shift:
        case Qt::Key_CapsLock:
            active = modifiers & Qt::ShiftModifier;
            break;
        case Qt::Key_Control:
            active = modifiers & Qt::ControlModifier;
            break;
        case Qt::Key_Alt:
        case Qt::Key_AltGr:
            active = modifiers & Qt::AltModifier;
            break;
        default:
            // A layout key carries a layout id in its text. The null test on the current layout
            // matters because an unknown id also gives null, and two nulls would light the key.
            active = key->layout && m_keyboard->currentLayout()
                     && m_keyboard->currentLayout() == m_keyboard->layoutById(key->text);
        }
    }
    setActive(active);
}

void VirtualKeyboardButton::clickButton(int screenNumber)
{
    m_keyboard->click(currentKey(), screenNumber);
}
