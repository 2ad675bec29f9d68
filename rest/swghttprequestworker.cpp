/*
 * Turns a request description into a network call and keeps its outcome. sendRequest clears the
 * previous outcome, encodes fields and files, sets the headers and starts the transfer, then
 * returns without waiting. When the transfer ends, on_reply_finished stores error, response and
 * text, and then emits the signals. The worker tracks one current reply, so use one worker per
 * parallel request.
 */
#include "rest/swghttprequestworker.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QUrl>

namespace {
Q_LOGGING_CATEGORY(lcWorker, "net.rest")

bool headerSafe(const QString &text)
{
    return !text.contains(QLatin1Char('\r')) && !text.contains(QLatin1Char('\n'));
}
}

namespace Swagger {

SWGHttpRequestWorker::SWGHttpRequestWorker(QObject *parent)
    : QObject(parent), manager(new QNetworkAccessManager(this))
{
}

SWGHttpRequestWorker::~SWGHttpRequestWorker()
{
    if (reply) {
        reply->deleteLater();
        reply = nullptr;
    }
}

// Takes effect from the next sendRequest on; with zero or a negative value no timeout is set on
// the request.
void SWGHttpRequestWorker::setTransferTimeout(int msecs)
{
    m_transferTimeout = msecs;
}

// Builds a name="value" pair for a part header, adding an encoded form when plain ASCII cannot
// carry the value. For the name filename, the value é.txt gives filename=".txt";
// filename*=utf-8''%C3%A9%2Etxt, while a"b just gives filename="a\"b".
QString SWGHttpRequestWorker::formDispositionParameter(const QString &name, const QString &value)
{
    const QByteArray utf8 = value.toUtf8();
    QByteArray quoted;
    bool extended = false;
    for (const char ch : utf8) {
        const uchar c = uchar(ch);
        // These bytes are left out of the quoted form and survive in the extended one alone.
        if (c == '\\' || c == '/' || c == 0 || c < 0x20 || c > 0x7E) {
            extended = true;
        } else if (c == '"') {
            quoted += "\\\"";
        } else {
            quoted += char(c);
        }
    }
    QString result = name + QStringLiteral("=\"") + QString::fromLatin1(quoted) + QLatin1Char('"');
    if (!quoted.isEmpty() && !extended)
        return result;
    QByteArray ext;
    for (const char ch : utf8) {
        const uchar c = uchar(ch);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            ext += char(c);
        else
            ext += '%' + QByteArray::number(c, 16).rightJustified(2, '0').toUpper();
    }
    return result + QStringLiteral("; ") + name + QStringLiteral("*=utf-8''") + QString::fromLatin1(ext);
}

void SWGHttpRequestWorker::sendRequest(SWGHttpRequestInput &input)
{
    response.clear();
    if (reply) {
        reply->deleteLater();
        reply = nullptr;
    }
    error_type = QNetworkReply::NoError;
    error_str.clear();

    QByteArray content;
    bool formEncoded = false;
    // Files need Multipart, so they override even a layout the caller has set.
    if (!input.files.isEmpty())
        input.layout = Multipart;
    else if (input.layout == NotSet)
        input.layout = (input.method == QLatin1String("GET") || input.method == QLatin1String("HEAD")) ? Query : UrlEncoded;

    QString boundary;
    if ((input.layout == Query || input.layout == UrlEncoded) && !input.formFields.isEmpty()) {
        QByteArray form;
        // The map iterates in key order, and encoding keeps separators in values apart from real
        // ones: a = "1 2" and b = "x&y" give a=1%202&b=x%26y.
        for (auto it = input.formFields.cbegin(); it != input.formFields.cend(); ++it) {
            if (!form.isEmpty())
                form += '&';
            form += QUrl::toPercentEncoding(it.key()) + '=' + QUrl::toPercentEncoding(it.value());
        }
        formEncoded = true;
        // The question mark is added unconditionally, so the URL must come without a query of its
        // own.
        if (input.layout == Query)
            input.url += QLatin1Char('?') + QString::fromLatin1(form);
        else
            content = form;
    } else if (input.layout == Multipart) {
        formEncoded = true;
        // The boundary must not occur inside any part, hence the long dashes with time and random
        // number.
        boundary = QStringLiteral("__-----------------------%1%2")
                       .arg(QDateTime::currentSecsSinceEpoch())
                       .arg(QRandomGenerator::global()->bounded(RAND_MAX));
        const QByteArray b = boundary.toLatin1();
        for (auto it = input.formFields.cbegin(); it != input.formFields.cend(); ++it) {
            content += "--" + b + "\r\nContent-Disposition: form-data; " +
                       formDispositionParameter(QStringLiteral("name"), it.key()).toUtf8() +
                       "\r\nContent-Type: text/plain\r\n\r\n" + it.value().toUtf8() + "\r\n";
        }
        for (SWGHttpFilePart &part : input.files) {
            if (part.localPath.isEmpty() || part.fieldName.isEmpty())
                continue;
            const QFileInfo info(part.localPath);
            QFile file(part.localPath);
            // An unreadable file is skipped silently and the request still goes out with the
            // remaining parts.
            if (!info.exists() || !info.isFile() || !info.isReadable() || !file.open(QIODevice::ReadOnly))
                continue;
            if (part.fileName.isEmpty())
                part.fileName = info.fileName().isEmpty() ? QStringLiteral("file") : info.fileName();
            content += "--" + b + "\r\n" +
                       QStringLiteral("Content-Disposition: form-data; %1; %2")
                           .arg(formDispositionParameter(QStringLiteral("name"), part.fieldName),
                                formDispositionParameter(QStringLiteral("filename"), part.fileName))
                           .toUtf8() +
                       "\r\n";
            if (!part.mimeType.isEmpty())
                content += "Content-Type: " + part.mimeType.toUtf8() + "\r\n";
            // The whole file is read into memory, so its size counts against the process.
            content += "Content-Transfer-Encoding: binary\r\n\r\n" + file.readAll() + "\r\n";
        }
        content += "--" + b + "--";
    }
    // Replaces form content built above; fields in the Query layout are already part of the URL
    // and stay.
    if (!input.body.isEmpty())
        content = input.body;

    QNetworkRequest request(QUrl(input.url, QUrl::TolerantMode));
    // Set before the loop so that a caller's header of the same name replaces it. A Content-Type
    // set further down in turn replaces the caller's.
    request.setRawHeader("User-Agent", "Swagger-Client");
    for (auto it = input.headers.cbegin(); it != input.headers.cend(); ++it) {
        // A line break would end the header and let the value add headers of its own.
        if (!headerSafe(it.key()) || !headerSafe(it.value())) {
            qCWarning(lcWorker) << "Header" << it.key().left(64) << "left out: it holds a line break";
            continue;
        }
        request.setRawHeader(it.key().toUtf8(), it.value().toUtf8());
    }
    // Must be tested before the layout: a POST with a JSON body and no fields has layout
    // UrlEncoded too, and would otherwise be labelled as a form.
    if (!content.isEmpty() && !formEncoded)
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    else if (input.layout == UrlEncoded)
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    else if (input.layout == Multipart)
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("multipart/form-data; boundary=" + boundary.toLatin1()));
    if (m_transferTimeout > 0)
        request.setTransferTimeout(m_transferTimeout);

    // Method names are compared exactly, in upper case. Any other verb, such as PATCH, goes out as
    // a custom request with the content.
    if (input.method == QLatin1String("GET"))
        reply = manager->get(request);
    else if (input.method == QLatin1String("POST"))
        reply = manager->post(request, content);
    else if (input.method == QLatin1String("PUT"))
        reply = manager->put(request, content);
    else if (input.method == QLatin1String("HEAD"))
        reply = manager->head(request);
    else if (input.method == QLatin1String("DELETE"))
        reply = manager->deleteResource(request);
    else
        reply = manager->sendCustomRequest(request, input.method.toLatin1(), content);
    connect(reply, &QNetworkReply::finished, this, &SWGHttpRequestWorker::on_reply_finished);
}

// Hook that runs once the outcome is stored and before the signals go out; it does nothing here.
void SWGHttpRequestWorker::handleReply()
{
}

void SWGHttpRequestWorker::on_reply_finished()
{
    error_type = reply->error();
    // An aborted reply may already be closed, and reading a closed device yields just a Qt
    // warning.
    response = reply->isOpen() ? reply->readAll() : QByteArray();
    // Qt supplies a text even without an error, so judge success by error_type.
    error_str = reply->errorString();
    handleReply();
    if (error_type != QNetworkReply::NoError)
        Q_EMIT error(error_type);
    // Comes after success and failure alike, and after error() in the latter case.
    Q_EMIT finished();
}

} // namespace Swagger
