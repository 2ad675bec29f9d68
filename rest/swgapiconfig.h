#ifndef REST_SWGAPICONFIG_H
#define REST_SWGAPICONFIG_H

#include <QMap>
#include <QString>

namespace Swagger {

// Where the server's REST interface is and which headers go with each request.
struct SWGApiConfig {
    explicit SWGApiConfig(const QString &basePath = QString()) : basePath(basePath) {}

    QString basePath;                      // prefix of every path, without a trailing slash
    QMap<QString, QString> apiKeyHeaders;  // copied into the requests of the operations that declare them
    QMap<QString, QString> defaultHeaders; // copied into every request
    // A request that has not finished after this many milliseconds fails (0: never).
    int transferTimeout = defaultTransferTimeout;
    static constexpr int defaultTransferTimeout = 120000;
};

} // namespace Swagger

#endif
