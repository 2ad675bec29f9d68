/*
 * Picks the wizard's language from the Locale property on the system bus and installs the matching
 * translation file on the application. An invalid reply and a list without a German LANG entry
 * both end in the English file.
 */
#include "initbox/initboxtranslator.h"

#include "bus/dbusutils.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTranslator>
#include <QVariant>

namespace InitBoxTranslator {

QString chooseTranslation()
{
    const QVariant locale = DBusUtils::getProperty(
            QStringLiteral("org.freedesktop.locale1"), QStringLiteral("/org/freedesktop/locale1"),
            QStringLiteral("org.freedesktop.locale1"), QStringLiteral("Locale"), QDBusConnection::SystemBus);
    if (locale.isValid()) {
        const QStringList entries = locale.toStringList();
        for (const QString &entry : entries) {
            // The underscore belongs to the match: LANG=de_AT.UTF-8 counts as German, plain
            // LANG=de does not.
            if (entry.startsWith(QLatin1String("LANG=de_")))
                return QStringLiteral("de_DE.qm");
        }
    }
    return QStringLiteral("en_US.qm");
}

QTranslator *install(QCoreApplication *application, const QString &folder)
{
    const QString file = chooseTranslation();
    // One translator for the program's lifetime, owned by the application.
    auto *translator = new QTranslator(application);
    translator->load(file, folder);
    QCoreApplication::installTranslator(translator);
    return translator;
}

} // namespace InitBoxTranslator
