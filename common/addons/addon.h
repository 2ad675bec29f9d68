#pragma once

#include <QObject>
#include <QString>

// The base of every addon kind: what the description named (name, full file
// path, sub type) and whether the addon is usable yet. Lives on the main
// thread, like the manager that owns it.
class Addon : public QObject
{
    Q_OBJECT

public:
    enum Kind { Exec = 0, Lib = 1, Nop = 2, Qtlib = 3, Helper = 4 };
    Q_ENUM(Kind)

    Kind kind() const { return m_kind; }
    QString name() const { return m_name; }
    // The full path: the description's folder, "/" and its File value.
    QString file() const { return m_file; }
    QString subType() const { return m_subType; }

    Q_INVOKABLE bool isLoaded() const { return m_loaded; }

    // True when loaded already; otherwise, when file and sub type are both
    // set, runs loadAddonImplementation() and keeps its result.
    bool ensureLoaded();

protected:
    Addon(Kind kind, QObject *parent, const QString &name, const QString &file, const QString &subType);

    // True when the addon is usable (started, loaded).
    virtual bool loadAddonImplementation() = 0;

    void setLoaded(bool loaded) { m_loaded = loaded; }

private:
    Kind m_kind;
    bool m_loaded = false;
    QString m_name;
    QString m_file;
    QString m_subType;
};
