#pragma once

#include "deadkeycomposition.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class QIODevice;
class QXmlStreamAttributes;
class VirtualKeyboardButton;
class VirtualKeyboardButtonKey;
class VirtualKeyboardLayout;

// The on-screen keyboard of the player process: the layouts read from the
// layout file, a pool of display buttons as large as the largest layout
// (what the dialog binds to, so a layout switch only changes values), the
// latched modifiers and the pending dead key.
class VirtualKeyboard : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString backgroundColor READ backgroundColor NOTIFY virtualKeyboardChanged)
    Q_PROPERTY(QString backgroundColorEnd READ backgroundColorEnd NOTIFY virtualKeyboardChanged)
    Q_PROPERTY(QString dropdownColor READ dropdownColor NOTIFY virtualKeyboardChanged)
    Q_PROPERTY(QString defaultButtonColor READ defaultButtonColor NOTIFY virtualKeyboardChanged)
    Q_PROPERTY(QString defaultActiveButtonColor READ defaultActiveButtonColor NOTIFY virtualKeyboardChanged)
    Q_PROPERTY(QString defaultTextColor READ defaultTextColor NOTIFY virtualKeyboardChanged)
    Q_PROPERTY(QString defaultActiveTextColor READ defaultActiveTextColor NOTIFY virtualKeyboardChanged)
    Q_PROPERTY(QString defaultInactiveTextColor READ defaultInactiveTextColor NOTIFY virtualKeyboardChanged)
    Q_PROPERTY(QString closeString READ closeString NOTIFY virtualKeyboardChanged)
    Q_PROPERTY(QString currentLayoutDisplayName READ currentLayoutDisplayName NOTIFY layoutChanged)
    Q_PROPERTY(QString currentLayoutCloseString READ currentLayoutCloseString NOTIFY layoutChanged)
    Q_PROPERTY(bool shiftActive READ shiftActive NOTIFY modifiersChanged)
    Q_PROPERTY(bool altActive READ altActive NOTIFY modifiersChanged)
    Q_PROPERTY(QList<QObject *> getLayouts READ getLayouts NOTIFY virtualKeyboardChanged)
    Q_PROPERTY(QList<QObject *> getButtons READ getButtons NOTIFY virtualKeyboardChanged)

public:
    // Finds the object that receives the key events of a screen's window.
    using WindowLookup = std::function<QObject *(int screenNumber)>;

    // An empty keyboard; instance() is the loaded one of the process.
    VirtualKeyboard();
    ~VirtualKeyboard() override;

    static VirtualKeyboard *instance();
    static int getKeyFromString(const QString &name);

    // Reads the layout file chosen by the player's settings.
    void loadLayouts();
    // The same from the given folders and file setting (both folders end with a separator).
    void loadLayouts(const QString &presetDir, const QString &mediaDir, const QString &fileSetting);

    void buildCompositionTable();
    QString compose(const QString &text, const QString &deadKey) const;
    QString pendingDeadKey() const { return m_pendingDeadKey; }

    void setLayout(const QString &id);
    void setCurrentLayout(VirtualKeyboardLayout *layout);
    VirtualKeyboardLayout *layoutById(const QString &id) const { return m_layoutsById.value(id, nullptr); }
    VirtualKeyboardLayout *currentLayout() const { return m_currentLayout; }
    VirtualKeyboardButtonKey *keyAt(const QString &layoutId, int buttonIndex, int modifiers) const;

    int modifiers() const { return m_modifiers; }
    void setModifiers(int modifiers);
    void resetModifiers() { setModifiers(0); }
    void toggleModifier(int bit) { setModifiers(m_modifiers ^ bit); }

    QList<VirtualKeyboardButton *> buttons() const { return m_buttons; }
    QList<VirtualKeyboardLayout *> layouts() const { return m_layouts; }

    // What a click on a button whose current key is key does on that screen.
    void click(VirtualKeyboardButtonKey *key, int screenNumber);
    void setWindowLookup(WindowLookup lookup) { m_windowLookup = std::move(lookup); }

    QString backgroundColor() const { return m_backgroundColor; }
    QString backgroundColorEnd() const { return m_backgroundColorEnd; }
    QString dropdownColor() const { return m_dropdownColor; }
    QString defaultButtonColor() const { return m_defaultButtonColor; }
    QString defaultActiveButtonColor() const { return m_defaultActiveButtonColor; }
    QString defaultTextColor() const { return m_defaultTextColor; }
    QString defaultActiveTextColor() const { return m_defaultActiveTextColor; }
    QString defaultInactiveTextColor() const { return m_defaultInactiveTextColor; }
    QString closeString() const { return m_closeString; }
    QString currentLayoutDisplayName() const;
    QString currentLayoutCloseString() const;
    bool shiftActive() const { return m_modifiers & Qt::ShiftModifier; }
    bool altActive() const { return m_modifiers & Qt::AltModifier; }
    QList<QObject *> getLayouts() const;
    QList<QObject *> getButtons() const;

signals:
    void virtualKeyboardChanged();
    void modifiersChanged();
    void layoutChanged();

private:
    void parse(QIODevice *device);
    void readRoot(const QXmlStreamAttributes &attributes);
    void readLayout(const QXmlStreamAttributes &attributes);
    void readButton(const QXmlStreamAttributes &attributes);
    void readKey(const QXmlStreamAttributes &attributes);

    QList<VirtualKeyboardLayout *> m_layouts;
    QHash<QString, VirtualKeyboardLayout *> m_layoutsById;
    VirtualKeyboardLayout *m_currentLayout = nullptr;
    QList<VirtualKeyboardButton *> m_buttons;
    QList<VirtualKeyboardButtonKey *> m_keys;
    int m_modifiers = 0;
    QString m_pendingDeadKey;
    DeadKeyComposition m_composition;
    WindowLookup m_windowLookup;

    QString m_backgroundColor;
    QString m_backgroundColorEnd;
    QString m_dropdownColor;
    QString m_defaultButtonColor;
    QString m_defaultActiveButtonColor;
    QString m_defaultTextColor;
    QString m_defaultActiveTextColor;
    QString m_defaultInactiveTextColor;
    QString m_closeString;
};
