#ifndef REST_SWGHTTPREQUESTWORKER_H
#define REST_SWGHTTPREQUESTWORKER_H

#include "rest/swghttprequestinput.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>

namespace Swagger {

// Performs one HTTP request with its own network access manager and reports its outcome. Lives in
// the thread that creates it, which must run an event loop; `finished` comes after every request,
// `error` before it when the request failed.
class SWGHttpRequestWorker : public QObject
{
    Q_OBJECT
public:
    explicit SWGHttpRequestWorker(QObject *parent = nullptr);
    ~SWGHttpRequestWorker() override;

    // Starts the request and returns at once. Writes the decided layout back into the input, appends
    // the query to its url and fills in empty file names.
    void sendRequest(SWGHttpRequestInput &input);
    // A request that has not finished after this many milliseconds fails with OperationCanceledError
    // (0: no limit). Applies to the next request.
    void setTransferTimeout(int msecs);

    static QString formDispositionParameter(const QString &name, const QString &value);

    QByteArray response;
    QNetworkReply *reply = nullptr;
    QNetworkReply::NetworkError error_type = QNetworkReply::NoError;
    QString error_str;
    QString message;
    QNetworkAccessManager *manager;

Q_SIGNALS:
    void finished();
    void error(QNetworkReply::NetworkError code);

protected:
    virtual void handleReply();

private Q_SLOTS:
    void on_reply_finished();

private:
    int m_transferTimeout = 0;
};

// Parameter texts of paths and queries.
inline QString toParamString(const QString &value) { return value; }
inline QString toParamString(qint32 value) { return QString::number(value); }
inline QString toParamString(qint64 value) { return QString::number(value); }
inline QString toParamString(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }
inline QString toParamString(const QByteArray &value) { return QString::fromUtf8(value); }

} // namespace Swagger

#endif
