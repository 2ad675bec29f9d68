/*
 * Turns a row's text into a typed value for editing and back, and tracks whether that value
 * differs from the saved one. Setters signal only real changes: setValue() and revert() emit
 * valueChanged, while the other properties share elementsChanged through assign().
 */
#include "configurator/settingsentry.h"

#include "settings/settingkeys.h"

#include <QDateTime>

SettingsEntry::SettingsEntry(QObject *parent)
    : QObject(parent)
{
}

QVariant SettingsEntry::convert(const QString &text, int type)
{
    switch (type) {
    case BOOL_TYPE:
        // Any text but "true" counts as false, "1" included.
        return text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    case INT_TYPE:
        return text.toInt();
    default:
        return text;
    }
}

QString SettingsEntry::displayDate(const QString &stored)
{
    // fromString() must match the whole text, so a fraction needs a format of its own.
    QDateTime date = QDateTime::fromString(stored, QStringLiteral("yyyy-MM-dd'T'hh:mm:ss"));
    if (!date.isValid())
        date = QDateTime::fromString(stored, QStringLiteral("yyyy-MM-dd'T'hh:mm:ss.z"));
    return date.isValid() ? date.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")) : QString();
}

bool SettingsEntry::isPassword() const
{
    return isPasswordKey(m_key);
}

QString SettingsEntry::storedText() const
{
    if (m_type == BOOL_TYPE)
        return m_value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    const QString text = m_value.toString();
    // A null string would be bound as SQL NULL; the empty literal stores an empty text instead.
    return text.isNull() ? QStringLiteral("") : text;
}

bool SettingsEntry::revert()
{
    if (!isModified())
        return false;
    // Set directly because the flag has to be reset along with the value.
    m_value = m_savedValue;
    m_acceptable = true;
    emit valueChanged();
    return true;
}

void SettingsEntry::setValue(const QVariant &value, bool acceptable)
{
    if (value == m_value)
        return;
    m_value = value;
    // Stored before the signal, since receivers ask hasChangeToSave() at once.
    m_acceptable = acceptable;
    emit valueChanged();
}

namespace {

// Works on a reference to the entry's own member, so the setters below need no comparison of their
// own. Emitting from outside the class is possible because Qt signals are public.
template <class T>
void assign(SettingsEntry *entry, T &member, const T &value)
{
    if (member == value)
        return;
    member = value;
    emit entry->elementsChanged();
}

} // namespace

void SettingsEntry::setKey(const QString &key) { assign(this, m_key, key); }
void SettingsEntry::setDefaultvalue(const QVariant &value) { assign(this, m_defaultvalue, value); }
void SettingsEntry::setMinvalue(int value) { assign(this, m_minvalue, value); }
void SettingsEntry::setMaxvalue(int value) { assign(this, m_maxvalue, value); }
void SettingsEntry::setLabel(const QString &label) { assign(this, m_label, label); }
void SettingsEntry::setSynced(bool synced) { assign(this, m_synced, synced); }
void SettingsEntry::setLastmodifieddate(const QString &date) { assign(this, m_lastmodifieddate, date); }
void SettingsEntry::setType(Type type) { assign(this, m_type, type); }
void SettingsEntry::setDescription(const QString &description) { assign(this, m_description, description); }
void SettingsEntry::setPossibleValues(const QStringList &values) { assign(this, m_possibleValues, values); }
void SettingsEntry::setSectionKey(const QString &sectionKey) { assign(this, m_sectionKey, sectionKey); }
