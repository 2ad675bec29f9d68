/*
 * Collects the parts of one HTTP request for the worker to send. Sending writes the chosen layout,
 * the query string and missing file names back into the object, so build a fresh one per request.
 */
#ifndef REST_SWGHTTPREQUESTINPUT_H
#define REST_SWGHTTPREQUESTINPUT_H

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

namespace Swagger {

// NotSet leaves the choice to the worker: Query for GET and HEAD, UrlEncoded for other methods,
// Multipart once there are files.
enum SWGHttpRequestLayout { NotSet = 0, Query = 1, UrlEncoded = 2, Multipart = 3 };

struct SWGHttpFilePart {
    QString fieldName;
    QString localPath;
    // When empty, the worker fills in the name of the local file.
    QString fileName;
    QString mimeType;
};

// One request as an operation describes it; SWGHttpRequestWorker::sendRequest sends it.
class SWGHttpRequestInput
{
public:
    SWGHttpRequestInput() = default;
    SWGHttpRequestInput(const QString &url, const QString &method) : url(url), method(method) {}

    void reset()
    {
        layout = NotSet;
        url.clear();
        method = QStringLiteral("GET");
    }
    void addFormField(const QString &name, const QString &value) { formFields.insert(name, value); }
    void addFile(const QString &fieldName, const QString &localPath, const QString &fileName, const QString &mimeType)
    {
        files.append(SWGHttpFilePart{fieldName, localPath, fileName, mimeType});
    }

    QString url;
    QString method = QStringLiteral("GET");
    SWGHttpRequestLayout layout = NotSet;
    // One value per name: adding a name again replaces its value.
    QMap<QString, QString> formFields;
    QMap<QString, QString> headers;
    QList<SWGHttpFilePart> files;
    QByteArray body;  // when not empty, sent as the body whatever else the input holds
};

} // namespace Swagger

#endif
