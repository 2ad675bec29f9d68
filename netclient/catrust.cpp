#include "netclient/catrust.h"

#include <QList>
#include <QMutex>
#include <QSslCertificate>
#include <QSslConfiguration>

namespace {

struct Trust {
    QMutex mutex;
    QString addedFile;
};

Trust &trust()
{
    static Trust state;
    return state;
}

} // namespace

namespace CaTrust {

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
