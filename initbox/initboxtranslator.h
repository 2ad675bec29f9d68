#pragma once

#include <QString>

class QCoreApplication;
class QTranslator;

// The wizard speaks German where the system's locale says so and English
// everywhere else, including where no locale service answers.
namespace InitBoxTranslator {

// "de_DE.qm" when the first LANG entry of the system's locale service is a
// German one, else "en_US.qm".
QString chooseTranslation();

// Loads the chosen file from folder and installs it on the application,
// whether the file could be read or not (the source texts are English).
// The translator belongs to the application.
QTranslator *install(QCoreApplication *application, const QString &folder);

} // namespace InitBoxTranslator
