#pragma once

#include <QMap>
#include <QObject>
#include <QSharedPointer>
#include <QString>

class VirtualKeyboard;
class VirtualKeyboardButtonKey;

// Keys of a button by modifier set. Shared, so that a display button and the
// layout button it shows hold one map.
using VirtualKeyboardKeyMap = QSharedPointer<QMap<int, VirtualKeyboardButtonKey *>>;

#define OV_VKB_PROPERTY(Type, name, Name)                                                                    \
    Q_PROPERTY(Type name READ name NOTIFY name##Changed)                                                     \
public:                                                                                                      \
    Type name() const { return m_##name; }                                                                   \
    void set##Name(const Type &value)                                                                        \
    {                                                                                                        \
        if (m_##name == value)                                                                               \
            return;                                                                                          \
        m_##name = value;                                                                                    \
        emit name##Changed();                                                                                \
    }                                                                                                        \
    Q_SIGNAL void name##Changed();                                                                           \
                                                                                                             \
private:                                                                                                     \
    Type m_##name

// One button of the on-screen keyboard: its place on the grid, its colours
// and icons, and its keys per latched modifier set.
class VirtualKeyboardButton : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString displayName READ displayName NOTIFY displayNameChanged)
    Q_PROPERTY(QString unmodifiedDisplayName READ unmodifiedDisplayName NOTIFY unmodifiedDisplayNameChanged)
    Q_PROPERTY(QString shiftDisplayName READ shiftDisplayName NOTIFY shiftDisplayNameChanged)
    Q_PROPERTY(QString altDisplayName READ altDisplayName NOTIFY altDisplayNameChanged)
    Q_PROPERTY(QString shiftAltDisplayName READ shiftAltDisplayName NOTIFY shiftAltDisplayNameChanged)
    OV_VKB_PROPERTY(int, columnSpan, ColumnSpan) = 2;
    OV_VKB_PROPERTY(int, rowSpan, RowSpan) = 2;
    OV_VKB_PROPERTY(QString, color, Color);
    OV_VKB_PROPERTY(QString, activeColor, ActiveColor);
    OV_VKB_PROPERTY(QString, textColor, TextColor);
    OV_VKB_PROPERTY(QString, activeTextColor, ActiveTextColor);
    OV_VKB_PROPERTY(QString, inactiveTextColor, InactiveTextColor);
    OV_VKB_PROPERTY(QString, icon, Icon);
    OV_VKB_PROPERTY(QString, activeIcon, ActiveIcon);
    OV_VKB_PROPERTY(int, iconWidth, IconWidth) = 32;
    OV_VKB_PROPERTY(int, iconHeight, IconHeight) = 32;
    OV_VKB_PROPERTY(bool, enabled, Enabled) = false;
    OV_VKB_PROPERTY(bool, active, Active) = false;
    OV_VKB_PROPERTY(bool, placeholder, Placeholder) = false;
    OV_VKB_PROPERTY(bool, showInactiveKeys, ShowInactiveKeys) = false;
    OV_VKB_PROPERTY(bool, showAltInactiveKey, ShowAltInactiveKey) = false;
    OV_VKB_PROPERTY(bool, showShiftAltInactiveKey, ShowShiftAltInactiveKey) = false;

public:
    // Copies the keyboard's five default colours; from QML, the process's keyboard.
    explicit VirtualKeyboardButton(VirtualKeyboard *keyboard = nullptr);

    QString displayName() const;
    QString unmodifiedDisplayName() const { return labelOf(0); }
    QString shiftDisplayName() const { return labelOf(Qt::ShiftModifier); }
    QString altDisplayName() const { return labelOf(Qt::AltModifier); }
    QString shiftAltDisplayName() const { return labelOf(Qt::ShiftModifier | Qt::AltModifier); }
    // The label shown under the modifier set, by the same rule as displayName.
    QString displayNameFor(int modifiers) const;

    // Exact set first; unless exactOnly, drops Control, then Alt, then Shift.
    VirtualKeyboardButtonKey *keyForModifiers(int modifiers, bool exactOnly) const;
    VirtualKeyboardButtonKey *currentKey() const;
    void updateActive();

    VirtualKeyboardKeyMap keys() const { return m_keys; }
    void setKeys(const VirtualKeyboardKeyMap &keys) { m_keys = keys; }
    // A later key with the same modifier set replaces the earlier one.
    void addKey(VirtualKeyboardButtonKey *key);

public slots:
    void clickButton(int screenNumber);

signals:
    void displayNameChanged();
    void unmodifiedDisplayNameChanged();
    void shiftDisplayNameChanged();
    void altDisplayNameChanged();
    void shiftAltDisplayNameChanged();

private:
    QString labelOf(int modifiers) const;

    VirtualKeyboard *m_keyboard;
    VirtualKeyboardKeyMap m_keys;
};

#undef OV_VKB_PROPERTY
