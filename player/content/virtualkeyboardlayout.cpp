/*
 * Keeps the names and buttons of one keyboard layout and answers key lookups by button position.
 * Which layout is current is not stored here but asked of the keyboard, so two layouts cannot both
 * claim it.
 */
#include "virtualkeyboardlayout.h"

#include "virtualkeyboard.h"
#include "virtualkeyboardbutton.h"

VirtualKeyboardLayout::VirtualKeyboardLayout(VirtualKeyboard *keyboard) : m_keyboard(keyboard) {}

VirtualKeyboardLayout::~VirtualKeyboardLayout()
{
    // The layout owns the buttons added to it, so nothing may use them after this.
    qDeleteAll(m_buttons);
}

void VirtualKeyboardLayout::setId(const QString &id)
{
    if (m_id == id)
        return;
    m_id = id;
    emit layoutChanged();
}

void VirtualKeyboardLayout::setDisplayName(const QString &name)
{
    if (m_displayName == name)
        return;
    m_displayName = name;
    emit layoutChanged();
}

void VirtualKeyboardLayout::setCloseString(const QString &text)
{
    if (m_closeString == text)
        return;
    m_closeString = text;
    emit layoutChanged();
}

void VirtualKeyboardLayout::setEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    emit layoutChanged();
}

bool VirtualKeyboardLayout::current() const
{
    return m_keyboard && m_keyboard->currentLayout() == this;
}

VirtualKeyboardButtonKey *VirtualKeyboardLayout::keyAt(int buttonIndex, int modifiers) const
{
    // A display button may have an index beyond this layout's last button; it gets null.
    if (buttonIndex < 0 || buttonIndex >= m_buttons.size())
        return nullptr;
    return m_buttons.at(buttonIndex)->keyForModifiers(modifiers, false);
}

void VirtualKeyboardLayout::makeCurrent()
{
    if (m_keyboard)
        m_keyboard->setCurrentLayout(this);
}
