#pragma once

#include <QLoggingCategory>
#include <QObject>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(lcPasswordDialogController)

// The technician's maintenance actions behind the password dialog: the entry
// is checked against the day's access code (in constant time; no key, no
// code accepted), and a wrong entry locks the dialog for 2000 ms.
//
// One controller per dialog, created by its QML on the GUI thread. The actions
// that end the player wait (bounded) for the watchdog's replies first, so the
// requests are not lost with the bus connection.
class PasswordDialogController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString date READ date NOTIFY refreshData)
    Q_PROPERTY(action_t action READ action WRITE setAction NOTIFY refreshData)

public:
    enum action_t {
        Action_initbox = 0,
        Action_shell = 1,
        Action_terminate = 2,
        Action_vigil = 3,
    };
    Q_ENUM(action_t)

    explicit PasswordDialogController(QObject *parent = nullptr);

    // Today's local date, "yyyy-MM-dd".
    QString date() const;
    action_t action() const { return m_action; }
    void setAction(action_t action);

    static void runAction(action_t action);

    // Test seam: how long each bounded watchdog or session-program call may
    // take (2000 ms).
    static void setReplyTimeoutForTesting(int milliseconds);

public slots:
    bool validate(const QString &password);
    int getDelayTime() const { return delayMs; }

signals:
    void refreshData();
    void validated(bool success);

private:
    static constexpr int delayMs = 2000;

    action_t m_action = Action_initbox;
    bool m_checkPending = false;
};
