#pragma once

#include <QObject>
#include <QStringList>
#include <QVariant>

// One row of the settings table as the editor shows it. Besides its
// properties it keeps the value last read from (or written to) the database
// and whether the value being edited is acceptable input: a change counts
// only when it is acceptable and differs from the saved value.
class SettingsEntry : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString key READ key WRITE setKey NOTIFY elementsChanged)
    Q_PROPERTY(QVariant value READ value WRITE setValue NOTIFY valueChanged)
    Q_PROPERTY(QVariant defaultvalue READ defaultvalue WRITE setDefaultvalue NOTIFY elementsChanged)
    Q_PROPERTY(int minvalue READ minvalue WRITE setMinvalue NOTIFY elementsChanged)
    Q_PROPERTY(int maxvalue READ maxvalue WRITE setMaxvalue NOTIFY elementsChanged)
    Q_PROPERTY(QString label READ label WRITE setLabel NOTIFY elementsChanged)
    Q_PROPERTY(bool synced READ synced WRITE setSynced NOTIFY elementsChanged)
    Q_PROPERTY(QString lastmodifieddate READ lastmodifieddate WRITE setLastmodifieddate NOTIFY elementsChanged)
    Q_PROPERTY(Type type READ type WRITE setType NOTIFY elementsChanged)
    Q_PROPERTY(QString description READ description WRITE setDescription NOTIFY elementsChanged)
    Q_PROPERTY(QStringList possibleValues READ possibleValues WRITE setPossibleValues NOTIFY elementsChanged)
    Q_PROPERTY(QString sectionKey READ sectionKey WRITE setSectionKey NOTIFY elementsChanged)
    // Password rows are edited without echo and never show their default.
    Q_PROPERTY(bool password READ isPassword NOTIFY elementsChanged)

public:
    enum Type { STRING_TYPE = 0, INT_TYPE = 1, BOOL_TYPE = 2, SELECT_TYPE = 6 };
    Q_ENUM(Type)

    explicit SettingsEntry(QObject *parent = nullptr);

    // The stored text as the editor's value: booleans from "true" (any
    // case), integers (0 for other text), every other type as it stands.
    static QVariant convert(const QString &text, int type);
    // "yyyy-MM-ddThh:mm:ss" with or without fraction as "dd.MM.yyyy
    // hh:mm:ss"; empty for any other text.
    static QString displayDate(const QString &stored);

    QString key() const { return m_key; }
    QVariant value() const { return m_value; }
    QVariant defaultvalue() const { return m_defaultvalue; }
    int minvalue() const { return m_minvalue; }
    int maxvalue() const { return m_maxvalue; }
    QString label() const { return m_label; }
    bool synced() const { return m_synced; }
    QString lastmodifieddate() const { return m_lastmodifieddate; }
    Type type() const { return m_type; }
    QString description() const { return m_description; }
    QStringList possibleValues() const { return m_possibleValues; }
    QString sectionKey() const { return m_sectionKey; }
    bool isPassword() const;

    void setKey(const QString &key);
    // A value equal to the current one changes nothing, not even the flag.
    void setValue(const QVariant &value, bool acceptable = true);
    void setDefaultvalue(const QVariant &value);
    void setMinvalue(int value);
    void setMaxvalue(int value);
    void setLabel(const QString &label);
    void setSynced(bool synced);
    void setLastmodifieddate(const QString &date);
    void setType(Type type);
    void setDescription(const QString &description);
    void setPossibleValues(const QStringList &values);
    void setSectionKey(const QString &sectionKey);

    bool isAcceptable() const { return m_acceptable; }
    QVariant savedValue() const { return m_savedValue; }
    void setSavedValue(const QVariant &value) { m_savedValue = value; }
    bool isModified() const { return m_value != m_savedValue; }
    bool hasChangeToSave() const { return m_acceptable && isModified(); }
    // Back to the saved value, acceptable again; false when it was not modified.
    bool revert();
    // The value as the table stores it.
    QString storedText() const;

signals:
    void elementsChanged();
    void valueChanged();

private:
    QString m_key;
    QVariant m_value;
    QVariant m_defaultvalue;
    int m_minvalue = 0;
    int m_maxvalue = 0;
    QString m_label;
    bool m_synced = false;
    QString m_lastmodifieddate;
    Type m_type = STRING_TYPE;
    QString m_description;
    QStringList m_possibleValues;
    QString m_sectionKey;
    bool m_acceptable = true;
    QVariant m_savedValue;
};
