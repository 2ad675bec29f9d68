/*
 * Adds certificate authorities to the process-wide default QSslConfiguration, from the box's key
 * folder or from a file given by a test. The PEM text and the path of the test file are also kept,
 * for users that do not go through Qt's configuration. One mutex guards both this state and each
 * change of the default configuration.
 */
#include "netclient/catrust.h"

#include "base/paths.h"

#include <QFile>
#include <QList>
#include <QLoggingCategory>
#include <QMutex>
#include <QSslCertificate>
#include <QSslConfiguration>

#include <mutex>

namespace {

Q_LOGGING_CATEGORY(lcCaTrust, "net.catrust")

struct Trust {
    QMutex mutex;
    QString addedFile;
    QByteArray boxPem;
};

Trust &trust()
{
    static Trust state;
    return state;
}

} // namespace

namespace CaTrust {

QString boxCaFile()
{
    return QString::fromStdString(paths::getKeyFile("trusted-ca.pem"));
}

void loadBoxCaFile()
{
    static std::once_flag once;
    // Concurrent callers wait here until the first has finished. An early return also counts as
    // done, so a file that appears later is read only after a restart.
    std::call_once(once, [] {
        QFile file(boxCaFile());
        if (!file.exists())
            return;
        // A file that cannot be opened yields an empty text and so ends in the same warning as one
        // without certificates.
        const QByteArray pem = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        const QList<QSslCertificate> certificates = QSslCertificate::fromData(pem, QSsl::Pem);
        if (certificates.isEmpty()) {
            qCWarning(lcCaTrust, "No certificate in %s; only the system's authorities are trusted",
                      qUtf8Printable(boxCaFile()));
            return;
        }
        // Reading, extending and setting the default must be one step, or two additions at once
        // could lose one.
        QMutexLocker lock(&trust().mutex);
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.addCaCertificates(certificates);
        QSslConfiguration::setDefaultConfiguration(configuration);
        trust().boxPem = pem;
        qCInfo(lcCaTrust, "Trusting %d certificate authorities of %s besides the system's", int(certificates.size()),
               qUtf8Printable(boxCaFile()));
    });
}

QByteArray boxCaCertificates()
{
    // Must come before the lock: loading takes the same mutex, which is not recursive.
    loadBoxCaFile();
    QMutexLocker lock(&trust().mutex);
    return trust().boxPem;
}

bool addCaFileForTesting(const QString &pemFile)
{
    const QList<QSslCertificate> certificates = QSslCertificate::fromPath(pemFile, QSsl::Pem);
    if (certificates.isEmpty())
        return false;
    QMutexLocker lock(&trust().mutex);
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificates(certificates);
    QSslConfiguration::setDefaultConfiguration(configuration);
    trust().addedFile = pemFile;
    return true;
}

QString extraCaFile()
{
    QMutexLocker lock(&trust().mutex);
    return trust().addedFile;
}

} // namespace CaTrust
