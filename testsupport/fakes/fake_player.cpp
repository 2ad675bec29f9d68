// A stand-in for a player process on the test's bus: it owns the bus name it
// is given and answers every method call at "/" on any interface, printing
// one line per call, "<member> <signature> <arguments as JSON>", after
// "ready <pid>". What a member answers comes from the command line (default:
// true). A line "signal <member> <screenNr> <splitNr> <text>" on standard
// input emits that signal of the details interface at "/". Runs until
// standard input closes or it is terminated.
//
//   fake_player --name=<bus name> [--answer=<member>=<answer>]...
//   answer: true | false | none (a reply without a value) | error (an error
//           reply) | noreply (never answers) | text:<text> (a string) |
//           list:<a>,<b>,... (a list of strings in a variant, as a property
//           read answers)
//           | slow:<ms>:<answer> (that answer, given <ms> later)
//   member Get:<property> answers the read of that property alone; its
//   text: answer is then a string in a variant.
#include "base/busaddress.h"
#include "bus/dbusutils.h"
#include "fakepeerloop.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QTimer>

#include <cstdio>

namespace {

class FakePlayerObject : public QDBusVirtualObject
{
public:
    explicit FakePlayerObject(QHash<QString, QString> answers)
        : m_answers(std::move(answers))
    {
    }

    QString introspect(const QString &) const override { return QString(); }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.type() != QDBusMessage::MethodCallMessage)
            return false;
        QJsonArray arguments;
        for (const QVariant &argument : message.arguments())
            arguments.append(QJsonValue::fromVariant(argument));
        std::printf("%s %s %s\n", qPrintable(message.member()), qPrintable(message.signature()),
                    QJsonDocument(arguments).toJson(QJsonDocument::Compact).constData());
        std::fflush(stdout);

        QString answer = m_answers.value(message.member(), QStringLiteral("true"));
        // A property read may have an answer of its own: "Get:<property>".
        bool propertyRead = false;
        if (message.member() == QLatin1String("Get") && message.arguments().size() == 2) {
            const auto own = m_answers.constFind(QStringLiteral("Get:") + message.arguments().at(1).toString());
            if (own != m_answers.cend()) {
                answer = *own;
                propertyRead = true;
            }
        }
        if (answer == QLatin1String("noreply"))
            return true;
        // "slow:<ms>:<answer>" gives the answer that much later; the player
        // goes on serving other calls meanwhile.
        if (answer.startsWith(QLatin1String("slow:"))) {
            const int colon = answer.indexOf(QLatin1Char(':'), 5);
            const int delayMs = answer.mid(5, colon - 5).toInt();
            const QString later = colon > 0 ? answer.mid(colon + 1) : QStringLiteral("true");
            QDBusConnection bus = connection;
            QTimer::singleShot(delayMs, [message, bus, later, propertyRead] {
                sendAnswer(message, bus, later, propertyRead);
            });
            return true;
        }
        sendAnswer(message, connection, answer, propertyRead);
        return true;
    }

private:
    static void sendAnswer(const QDBusMessage &message, QDBusConnection connection, const QString &answer,
                           bool propertyRead)
    {
        if (answer == QLatin1String("error")) {
            connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.Failed"),
                                                     QStringLiteral("The fake player was told to fail")));
            return;
        }
        QVariantList reply;
        if (answer == QLatin1String("true") || answer == QLatin1String("false"))
            reply.append(answer == QLatin1String("true"));
        else if (answer.startsWith(QLatin1String("text:")) && propertyRead)
            reply.append(QVariant::fromValue(QDBusVariant(answer.mid(5))));
        else if (answer.startsWith(QLatin1String("text:")))
            reply.append(answer.mid(5));
        else if (answer.startsWith(QLatin1String("list:")))
            reply.append(QVariant::fromValue(QDBusVariant(answer.mid(5).split(QLatin1Char(',')))));
        connection.send(message.createReply(reply));
    }

    QHash<QString, QString> m_answers;
};

} // namespace

int main(int argc, char **argv)
{
    busaddress::ensureSessionBusAddress();
    QCoreApplication app(argc, argv);
    QString name;
    QHash<QString, QString> answers;
    for (const QString &argument : QCoreApplication::arguments().mid(1)) {
        if (argument.startsWith(QLatin1String("--name="))) {
            name = argument.mid(7);
        } else if (argument.startsWith(QLatin1String("--answer="))) {
            const QString rule = argument.mid(9);
            const int equals = rule.indexOf(QLatin1Char('='));
            if (equals > 0)
                answers.insert(rule.left(equals), rule.mid(equals + 1));
        }
    }
    QDBusConnection bus = DBusUtils::sessionBus();
    FakePlayerObject object(answers);
    if (name.isEmpty() || !bus.registerVirtualObject(QStringLiteral("/"), &object) || !bus.registerService(name)) {
        std::fprintf(stderr, "fake_player: cannot serve %s\n", qPrintable(name));
        return 1;
    }
    return runFakePeer(app, [&bus](const QByteArray &line) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() < 4 || parts.at(0) != "signal")
            return;
        QDBusMessage signal = QDBusMessage::createSignal(
            QStringLiteral("/"), QStringLiteral("com.orvanta.tools.ovPlayer.Details"), QString::fromUtf8(parts.at(1)));
        signal << parts.at(2).toInt() << parts.at(3).toInt()
               << QString::fromUtf8(
                      line.mid(parts.at(0).size() + parts.at(1).size() + parts.at(2).size() + parts.at(3).size() + 4));
        bus.send(signal);
        std::printf("sent %s\n", parts.at(1).constData());
        std::fflush(stdout);
    });
}
