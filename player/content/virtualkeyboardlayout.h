/*
 * Declares a keyboard layout as an object that QML can read, edit and make current. Its property
 * setters share one change signal, and the position of a button in the list is the index by which
 * keyAt() finds it.
 */
#pragma once

#include <QList>
#include <QObject>
#include <QString>

class VirtualKeyboard;
class VirtualKeyboardButton;
class VirtualKeyboardButtonKey;

// One layout of the on-screen keyboard: its names and its buttons in file order.
class VirtualKeyboardLayout : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString id READ id WRITE setId NOTIFY layoutChanged)
    Q_PROPERTY(QString displayName READ displayName WRITE setDisplayName NOTIFY layoutChanged)
    Q_PROPERTY(QString closeString READ closeString WRITE setCloseString NOTIFY layoutChanged)
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY layoutChanged)
    Q_PROPERTY(bool current READ current NOTIFY currentChanged)

public:
    explicit VirtualKeyboardLayout(VirtualKeyboard *keyboard = nullptr);
    ~VirtualKeyboardLayout() override;

    QString id() const { return m_id; }
    void setId(const QString &id);
    QString displayName() const { return m_displayName; }
    void setDisplayName(const QString &name);
    QString fullName() const { return m_fullName; }
    // Not a property, so a change sends no signal.
    void setFullName(const QString &name) { m_fullName = name; }
    QString closeString() const { return m_closeString; }
    void setCloseString(const QString &text);
    bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    bool current() const;

    QList<VirtualKeyboardButton *> buttons() const { return m_buttons; }
    // Takes ownership: the destructor deletes the button. The order of calls fixes the indexes
    // that keyAt() uses.
    void addButton(VirtualKeyboardButton *button) { m_buttons.append(button); }
    VirtualKeyboardButtonKey *keyAt(int buttonIndex, int modifiers) const;

public slots:
    void makeCurrent();

signals:
    void layoutChanged();
    void currentChanged();

private:
    // Not owned. It may be null; then the layout is not current and makeCurrent() does nothing.
    VirtualKeyboard *m_keyboard;
    QString m_id;
    QString m_displayName;
    QString m_fullName;
    QString m_closeString;
    bool m_enabled = true;
    QList<VirtualKeyboardButton *> m_buttons;
};
