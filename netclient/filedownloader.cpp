#include "netclient/filedownloader.h"

#include "bus/dbusutils.h"
#include "bus/overseerclient.h"
#include "netclient/catrust.h"
#include "netclient/downloadinfo.h"
#include "netclient/downloadrefcounter.h"
#include "platform/asidefile.h"
#include "runtime/killablethread.h"
#include "runtime/logger.h"
#include "settings/config.h"
#include "settings/settingkeys.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QThread>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include <curl/curl.h>
#include <curl/header.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <unistd.h>
#include <zlib.h>

Q_LOGGING_CATEGORY(lcFileDownloader, "net.filedownloader")

static_assert(CURL_ERROR_SIZE <= 256, "the error text buffer holds libcurl's longest text");

namespace {

constexpr qint64 freeSpaceReserveMb = 200;
constexpr qint64 unlimitedCap = 0x40000000;
constexpr qint64 crcBlock = 4194304;
// How far an answer without a length gets between two looks at the free space.
constexpr qint64 freeSpaceCheckBytes = 1048576;

struct Times
{
    std::atomic<qint64> stallMs{120000};
    std::atomic<qint64> heartbeatMs{30000};
    std::atomic<qint64> reportMs{1000};
};

Times &times()
{
    static Times instance;
    return instance;
}

std::function<qint64(const QString &)> &freeSpaceSeam()
{
    static std::function<qint64(const QString &)> seam;
    return seam;
}

qint64 now()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// The downloader's info lines are INFO 4 lines.
bool verbose()
{
    return Logger::level() >= 3;
}

bool snap()
{
    return !qEnvironmentVariableIsEmpty("OV_SNAP");
}

// 0 and 0xFFFFFFFF ask for no comparison: nothing would catch a wrong file.
bool crcChecked(quint32 expectedCrc)
{
    return expectedCrc != 0 && expectedCrc != 0xFFFFFFFFu;
}

QString validatorPath(const QString &tmp)
{
    return tmp + QStringLiteral(".validator");
}

// What the first answer of a partial file named as its version; empty when none was kept, or when
// what is kept cannot go into a header.
QByteArray readValidator(const QString &tmp)
{
    QFile file(validatorPath(tmp));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    const QByteArray value = file.read(1024).trimmed();
    for (const char c : value)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return QByteArray();
    return value;
}

QByteArray headerValue(CURL *curl, const char *name)
{
    struct curl_header *header = nullptr;
    if (curl_easy_header(curl, name, 0, CURLH_HEADER, -1, &header) != CURLHE_OK || !header || !header->value)
        return QByteArray();
    return QByteArray(header->value).trimmed();
}

// "bytes START-END/TOTAL" of a 206 answer, read as the numbers; false for any other form.
bool parseContentRange(const char *text, qint64 &start, qint64 &end, qint64 &total)
{
    const QByteArray value = QByteArray(text).trimmed();
    if (!value.startsWith("bytes "))
        return false;
    const int dash = value.indexOf('-', 6);
    const int slash = value.indexOf('/', dash + 1);
    if (dash < 0 || slash < 0)
        return false;
    bool ok1 = false, ok2 = false, ok3 = false;
    start = value.mid(6, dash - 6).trimmed().toLongLong(&ok1);
    end = value.mid(dash + 1, slash - dash - 1).trimmed().toLongLong(&ok2);
    total = value.mid(slash + 1).trimmed().toLongLong(&ok3);
    return ok1 && ok2 && ok3 && start >= 0 && start <= end && end < total;
}

// libcurl's TLS set-up (OpenSSL): the PEM certificates of `data` join the store that already holds
// the system's authorities.
CURLcode addBoxCertificates(CURL *, void *context, void *data)
{
    const QByteArray *pem = static_cast<const QByteArray *>(data);
    X509_STORE *store = SSL_CTX_get_cert_store(static_cast<SSL_CTX *>(context));
    BIO *bio = BIO_new_mem_buf(pem->constData(), int(pem->size()));
    if (!store || !bio)
        return CURLE_SSL_CERTPROBLEM;
    while (X509 *certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
        X509_STORE_add_cert(store, certificate);
        X509_free(certificate);
    }
    ERR_clear_error(); // the end of the text reads as an error
    BIO_free(bio);
    return CURLE_OK;
}

void initCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

FileDownloader::FileDownloader(const QString &proxyHost, int proxyPort, const QString &proxyUser,
                               const QString &proxyPassword, Config *settings, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
{
    qCDebug(lcFileDownloader, "Creating new FileDownloader");
    initCurlOnce();
    m_curl = curl_easy_init();
    if (m_settings && m_settings->getBool(IGNORE_SSL_ERRORS)) {
        curl_easy_setopt(m_curl, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(m_curl, CURLOPT_SSL_VERIFYHOST, 0L);
    }
    if (!proxyHost.isEmpty()) {
        if (curl_easy_setopt(m_curl, CURLOPT_PROXY, proxyHost.toUtf8().constData()) != CURLE_OK)
            qCWarning(lcFileDownloader, "Unable to set CURL proxy name.");
        if (curl_easy_setopt(m_curl, CURLOPT_PROXYPORT, long(proxyPort)) != CURLE_OK)
            qCWarning(lcFileDownloader, "Unable to set CURL proxy port.");
        curl_easy_setopt(m_curl, CURLOPT_PROXYTYPE, long(CURLPROXY_HTTP));
        if (!proxyUser.isEmpty() && !proxyPassword.isEmpty()) {
            if (curl_easy_setopt(m_curl, CURLOPT_PROXYUSERNAME, proxyUser.toUtf8().constData()) != CURLE_OK)
                qCWarning(lcFileDownloader, "Unable to set CURL proxy username.");
            if (curl_easy_setopt(m_curl, CURLOPT_PROXYPASSWORD, proxyPassword.toUtf8().constData()) != CURLE_OK)
                qCWarning(lcFileDownloader, "Unable to set CURL proxy password.");
        }
    }
    curl_easy_setopt(m_curl, CURLOPT_NOSIGNAL, 1L);
    // A download list names web resources: nothing else (file, ftp, smb ...) is fetched.
    curl_easy_setopt(m_curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(m_curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(m_curl, CURLOPT_ERRORBUFFER, m_errorText);
    // libcurl takes one CA file: an added one (only tests add one) stands in for the system's bundle.
    if (!CaTrust::extraCaFile().isEmpty()) {
        setCaFile(CaTrust::extraCaFile());
    } else {
        // The box's own authorities join the system's store of each connection.
        m_boxCa = CaTrust::boxCaCertificates();
        if (!m_boxCa.isEmpty()) {
            curl_easy_setopt(m_curl, CURLOPT_SSL_CTX_FUNCTION, &addBoxCertificates);
            curl_easy_setopt(m_curl, CURLOPT_SSL_CTX_DATA, &m_boxCa);
        }
    }
    curl_easy_setopt(m_curl, CURLOPT_FOLLOWLOCATION, 0L);
    connect(DownloadRefCounter::instance(), &SharedRefCounter::concurrentDownloadsChanged, this,
            &FileDownloader::concurrentDownloadsChanged, Qt::DirectConnection);
}

void FileDownloader::requireVerifiedPeer()
{
    curl_easy_setopt(m_curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(m_curl, CURLOPT_SSL_VERIFYHOST, 2L);
}

FileDownloader::~FileDownloader()
{
    qCDebug(lcFileDownloader, "Freeing FileDownloader");
    disconnect(DownloadRefCounter::instance(), nullptr, this, nullptr);
    curl_easy_cleanup(m_curl);
    curl_slist_free_all(m_headers);
}

void FileDownloader::setTimesForTesting(qint64 stallMs, qint64 heartbeatMs, qint64 reportMs)
{
    times().stallMs = stallMs;
    times().heartbeatMs = heartbeatMs;
    times().reportMs = reportMs;
}

void FileDownloader::setFreeSpaceForTesting(std::function<qint64(const QString &)> freeMb)
{
    freeSpaceSeam() = std::move(freeMb);
}

void FileDownloader::setCaFile(const QString &path)
{
    curl_easy_setopt(m_curl, CURLOPT_CAINFO, QFile::encodeName(path).constData());
}

qint64 FileDownloader::freeMb(const QString &path) const
{
    if (freeSpaceSeam())
        return freeSpaceSeam()(path);
    // The volume that will hold the file, which need not be the root.
    QString folder = QFileInfo(path).absolutePath();
    while (!QFileInfo::exists(folder) && folder != QLatin1String("/"))
        folder = QFileInfo(folder).absolutePath();
    return QStorageInfo(folder).bytesAvailable() / 1048576;
}

qint64 FileDownloader::capFor(int limit, int count)
{
    const qint64 cap = limit <= 0 ? unlimitedCap : qint64(limit) * 1024;
    return cap / std::max(1, count);
}

void FileDownloader::sendAlive()
{
    OverseerClient::heartbeat(OverseerClient::interface(), DBusUtils::programName());
    QCoreApplication::postEvent(QThread::currentThread(), new QEvent(KillableThread::aliveEventType()));
}

void FileDownloader::setStatus(int status)
{
    if (m_downloadId >= 0)
        if (DownloadInfo *list = DownloadInfo::instance(nullptr))
            list->setFileStatus(m_downloadId, status);
}

quint32 FileDownloader::crc32OfFile(const QString &path)
{
    qCDebug(lcFileDownloader, "Calculating crc32 for file '%s'", qUtf8Printable(path));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return 0;
    uLong crc = ::crc32(0L, Z_NULL, 0);
    // Sized to the file and left unfilled: a picture of a few kB needs no
    // large block, and each thread's allocator would keep one.
    const qint64 size = qBound<qint64>(1, file.size(), crcBlock);
    const std::unique_ptr<char[]> buffer(new char[static_cast<size_t>(size)]);
    for (;;) {
        const qint64 read = file.read(buffer.get(), size);
        if (read <= 0)
            break;
        crc = ::crc32(crc, reinterpret_cast<const Bytef *>(buffer.get()), static_cast<uInt>(read));
    }
    return static_cast<quint32>(crc);
}

void FileDownloader::removePartialFile(const QString &target)
{
    const QString tmp = target + QStringLiteral(".tmp");
    QFile::remove(tmp);
    QFile::remove(validatorPath(tmp));
}

bool FileDownloader::moveResource(const QString &from, const QString &to)
{
    qCInfo(lcFileDownloader, "Moving ressource '%s' to '%s'", qUtf8Printable(from), qUtf8Printable(to));
    // One rename over the target: there is never a moment without a file.
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
        qCCritical(lcFileDownloader, "Moving ressouce failed!");
        return false;
    }
    QFile::remove(validatorPath(from));
    return true;
}

FileState FileDownloader::download(const QString &url, const QString &target, quint32 expectedCrc,
                                   bool skipFreeSpaceCheck)
{
    if (url.isEmpty() || target.isEmpty())
        return FileState::Error;
    const QString scheme = QUrl(url, QUrl::TolerantMode).scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        qCCritical(lcFileDownloader, "Not downloading '%s': only http and https URLs are fetched.", qUtf8Printable(url));
        return FileState::Error;
    }
    DownloadInfo *list = DownloadInfo::isListingProgram() ? DownloadInfo::instance(nullptr) : nullptr;
    m_downloadId = -1;
    if (list) {
        m_downloadId = list->getNextId();
        list->addDownload(url, target, m_downloadId);
    }
    const auto result = [this](FileState state) {
        setStatus(state);
        return state;
    };

    m_tmp = target + QStringLiteral(".tmp");
    m_target = target;
    m_resumeOffset = 0;
    QByteArray validator;
    const int crcText = static_cast<int>(expectedCrc);
    if (QFileInfo::exists(target)) {
        if (expectedCrc > 1 && crc32OfFile(target) == expectedCrc) {
            if (verbose())
                qCInfo(lcFileDownloader, "Existing finished file '%s' has the expected crc '%d'.",
                       qUtf8Printable(target), crcText);
            return result(FileState::Finished);
        }
        if (verbose())
            qCInfo(lcFileDownloader, "Existing finished file '%s' has NOT the expected crc '%d'.",
                   qUtf8Printable(target), crcText);
        removePartialFile(target);
    } else if (QFileInfo::exists(m_tmp)) {
        if (expectedCrc > 1 && crc32OfFile(m_tmp) == expectedCrc) {
            if (verbose())
                qCInfo(lcFileDownloader, "Existing temp file '%s' has the expected crc '%d'.",
                       qUtf8Printable(m_tmp), crcText);
            if (moveResource(m_tmp, target))
                return result(FileState::Finished);
        }
        m_resumeOffset = QFileInfo(m_tmp).size();
        validator = readValidator(m_tmp);
        // The partial file may hold another version of the resource than the server has now:
        // without a validator to ask with, only a checksum can tell, and without one the file
        // comes whole.
        if (m_resumeOffset > 0 && validator.isEmpty() && !crcChecked(expectedCrc)) {
            if (verbose())
                qCInfo(lcFileDownloader,
                       "Downloading '%s' to '%s' from the start: the partial file names no version "
                       "of the resource and no crc is expected",
                       qUtf8Printable(url), qUtf8Printable(m_tmp));
            m_resumeOffset = 0;
        } else if (verbose()) {
            qCInfo(lcFileDownloader, "Resuming '%s' (skip %lld bytes) to '%s' expecting crc '%d'",
                   qUtf8Printable(url), static_cast<long long>(m_resumeOffset), qUtf8Printable(m_tmp), crcText);
        }
    } else if (verbose()) {
        qCInfo(lcFileDownloader, "Downloading '%s' to '%s' expecting crc '%d'", qUtf8Printable(url),
               qUtf8Printable(m_tmp), crcText);
    }

    if (!snap() && !skipFreeSpaceCheck) {
        const qint64 free = freeMb(target);
        if (free < freeSpaceReserveMb) {
            qCWarning(lcFileDownloader, "Not downloading '%s' because free disk space %lld < %d", qUtf8Printable(url),
                      static_cast<long long>(free), int(freeSpaceReserveMb));
            return result(FileState::Error);
        }
    }

    QString stamped = url + (url.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?'))
            + QStringLiteral("timestamp=") + QString::number(now());

    DownloadRefCounter *counter = DownloadRefCounter::instance();
    m_currentLimit = m_settings ? m_settings->getDownloadLimit() : 0;
    counter->increment();
    const int count = counter->count();
    if (m_currentLimit == -1) {
        qCInfo(lcFileDownloader, "Not downloading file because download limit is -1.");
        setStatus(FileState::New);
        counter->decrement();
        return FileState::Active;
    }

    // Only what needs it is encoded: "a b" and "a%20b" both travel as "a%20b".
    const QByteArray encoded = QUrl(stamped, QUrl::TolerantMode).toEncoded();
    qCInfo(lcFileDownloader, "Downloading from URL: '%s'", encoded.constData());
    curl_easy_setopt(m_curl, CURLOPT_URL, encoded.constData());
    // The resume offset as a plain range: libcurl's own resume fails the
    // transfer when a server answers with the whole file, which the write
    // function takes in its place.
    const QByteArray range = QByteArray::number(m_resumeOffset) + '-';
    curl_easy_setopt(m_curl, CURLOPT_RANGE, m_resumeOffset > 0 ? range.constData() : nullptr);
    // The rest only of the same version; a changed resource comes whole.
    curl_slist_free_all(m_headers);
    m_headers = nullptr;
    if (m_resumeOffset > 0 && !validator.isEmpty())
        m_headers = curl_slist_append(nullptr, QByteArray("If-Range: " + validator).constData());
    curl_easy_setopt(m_curl, CURLOPT_HTTPHEADER, m_headers);
    curl_easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, &FileDownloader::write);
    curl_easy_setopt(m_curl, CURLOPT_WRITEDATA, this);
    m_pendingCap = -1;
    applyCap(capFor(m_currentLimit, count));
    // Large receive blocks: fewer calls into the write function and the
    // file. Under a limit small ones: libcurl's rate limit works in whole
    // blocks and overshoots by up to a third with large ones on fast links.
    curl_easy_setopt(m_curl, CURLOPT_BUFFERSIZE, m_currentLimit > 0 ? 16L * 1024 : 512L * 1024);

    // A file started afresh is of the version its answer will name.
    if (m_resumeOffset == 0)
        QFile::remove(validatorPath(m_tmp));
    m_file = std::fopen(QFile::encodeName(m_tmp).constData(), m_resumeOffset > 0 ? "ab" : "wb");
    if (!m_file) {
        qCCritical(lcFileDownloader, "Error opening file for download: %s", std::strerror(errno));
        setStatus(FileState::Error);
        counter->decrement();
        return FileState::Error;
    }
    // Large enough for few write calls, small enough that what arrived
    // soon reaches the partial file (a killed program resumes from it).
    static thread_local std::vector<char> fileBuffer(64 * 1024);
    std::setvbuf(m_file, fileBuffer.data(), _IOFBF, fileBuffer.size());
    m_bodyChecked = false;
    m_writeBody = true;
    m_rangeRefused = false;
    m_partTotal = -1;
    m_writeFailed = false;
    m_writeErrno = 0;
    m_spaceCheckedAt = 0;
    m_volumeFilled = false;
    m_errorText[0] = '\0';
    curl_easy_setopt(m_curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(m_curl, CURLOPT_XFERINFOFUNCTION, &FileDownloader::progress);
    curl_easy_setopt(m_curl, CURLOPT_XFERINFODATA, this);
    m_lastHeartbeatTime = now();
    m_lastProgressTime = m_lastHeartbeatTime;
    m_lastReportTime = 0;
    m_lastBytes = 0;
    m_freeSpaceState = skipFreeSpaceCheck ? 1 : 0;

    sendAlive();
    setStatus(FileState::Active);
    m_running = true;
    const CURLcode code = curl_easy_perform(m_curl);
    m_running = false;
    counter->decrement();
    // An answer without a body never reached the write function: its head is judged here, while
    // the file is still open (a 200 to a resume still empties the partial file).
    if (!m_bodyChecked)
        checkBody();
    // The last part of the file is written only now, and a full disk shows only here: the file
    // counts as written once it is flushed, synced and closed.
    int writeError = 0;
    if (std::fflush(m_file) != 0 || ::fsync(::fileno(m_file)) != 0)
        writeError = errno;
    if (std::fclose(m_file) != 0 && writeError == 0)
        writeError = errno;
    const bool written = writeError == 0;
    m_file = nullptr;

    if (m_freeSpaceState == -1) {
        qCWarning(lcFileDownloader, "Aborted download of '%s' because free disk space would be less than %d after download.",
                  qUtf8Printable(url), int(freeSpaceReserveMb));
        // What came of an answer without a length is what took the reserve: kept, it would hold
        // the volume full and refuse every later download.
        if (m_volumeFilled)
            removePartialFile(target);
        return result(FileState::Error);
    }
    long httpCode = 0;
    curl_easy_getinfo(m_curl, CURLINFO_RESPONSE_CODE, &httpCode);
    if (list && m_downloadId >= 0)
        list->setHTTPCode(m_downloadId, int(httpCode));
    if (m_rangeRefused) {
        qCCritical(lcFileDownloader, "Error downloading file '%s': the answer's Content-Range does not continue the "
                                     "partial file; starting again from zero.",
                   encoded.constData());
        removePartialFile(target);
        return result(FileState::Error);
    }
    if (httpCode < 200 || httpCode > 299) {
        // Without an answer only libcurl says why (a refused certificate is no outage).
        if (httpCode == 0)
            qCCritical(lcFileDownloader, "Error downloading file '%s': Server returned '0' (%s)", encoded.constData(),
                       m_errorText[0] ? m_errorText : curl_easy_strerror(code));
        else
            qCCritical(lcFileDownloader, "Error downloading file '%s': Server returned '%ld'", encoded.constData(),
                       httpCode);
        if (httpCode == 416 && QFileInfo::exists(m_tmp)) {
            qCCritical(lcFileDownloader, "Removing temporary file '%s'", qUtf8Printable(m_tmp));
            removePartialFile(target);
        }
        return result(FileState::Error);
    }
    // A volume that filled during the transfer (the write function failed) or at its end (the
    // last part did not reach the disk): the partial file goes, so that the volume is free again.
    if (m_writeFailed || !written) {
        qCCritical(lcFileDownloader, "Error writing file '%s': %s", qUtf8Printable(m_tmp),
                   std::strerror(m_writeFailed ? m_writeErrno : writeError));
        removePartialFile(target);
        return result(FileState::Error);
    }
    if (code != CURLE_OK) {
        if (m_settings && m_settings->getDownloadLimit() < 0) {
            qCInfo(lcFileDownloader, "Not confirming file because download limit changed to -1.");
            setStatus(FileState::New);
            return FileState::Active;
        }
        qCCritical(lcFileDownloader, "Error downloading file: %s", curl_easy_strerror(code));
        if (code == CURLE_RANGE_ERROR && QFileInfo::exists(m_tmp)) {
            qCCritical(lcFileDownloader, "Removing temporary file '%s'", qUtf8Printable(m_tmp));
            removePartialFile(target);
        }
        return result(FileState::Error);
    }
    // A part without a length of its own ends when the server closes the connection: one that
    // ends early leaves the partial file, which the next try continues.
    const qint64 size = QFileInfo(m_tmp).size();
    if (m_partTotal >= 0 && size != m_partTotal) {
        qCCritical(lcFileDownloader, "Error downloading file '%s': the answer ended at byte %lld of %lld",
                   encoded.constData(), static_cast<long long>(size), static_cast<long long>(m_partTotal));
        return result(FileState::Error);
    }

    if (expectedCrc != 0) {
        const quint32 crc = crc32OfFile(m_tmp);
        if (expectedCrc == 0xFFFFFFFFu) {
            qCInfo(lcFileDownloader, "No check required, calculated CRC: %d", static_cast<int>(crc));
        } else if (crc == expectedCrc) {
            qCInfo(lcFileDownloader, "Expected CRC %d, got CRC %d: SUCCESS", crcText, static_cast<int>(crc));
        } else {
            qCCritical(lcFileDownloader, "Expected CRC %d, got CRC %d: FAIL", crcText, static_cast<int>(crc));
            removePartialFile(target);
            return result(FileState::CRCError);
        }
    }
    return result(moveResource(m_tmp, target) ? FileState::Finished : FileState::Error);
}

size_t FileDownloader::write(char *data, size_t size, size_t count, void *self)
{
    return static_cast<FileDownloader *>(self)->onWrite(data, size * count);
}

bool FileDownloader::checkBody()
{
    m_bodyChecked = true;
    long httpCode = 0;
    curl_easy_getinfo(m_curl, CURLINFO_RESPONSE_CODE, &httpCode);
    // An error page is no part of the file.
    m_writeBody = httpCode >= 200 && httpCode <= 299;
    // A server that ignored the range sends the whole file: it replaces
    // the partial one instead of being appended to it.
    if (m_writeBody && m_resumeOffset > 0 && httpCode == 200) {
        if (std::fflush(m_file) != 0 || ::ftruncate(::fileno(m_file), 0) != 0)
            return false;
        std::rewind(m_file);
    }
    // A whole answer names the version the partial file will hold; a part continues the one kept.
    if (m_writeBody && (m_resumeOffset == 0 || httpCode == 200))
        storeValidator();
    // A part continues the partial file only when it starts where that ends and runs to the
    // end of the resource; a part asked for by no range must be the whole resource.
    if (m_writeBody && httpCode == 206) {
        struct curl_header *header = nullptr;
        qint64 start = -1, end = -1, total = -1;
        const bool parsed = curl_easy_header(m_curl, "Content-Range", 0, CURLH_HEADER, -1, &header) == CURLHE_OK
                && parseContentRange(header->value, start, end, total);
        if (!parsed || start != m_resumeOffset || end != total - 1) {
            m_rangeRefused = true;
            m_writeBody = false;
            return false;
        }
        m_partTotal = total;
    }
    return true;
}

size_t FileDownloader::onWrite(const char *data, size_t bytes)
{
    if (!m_bodyChecked && !checkBody())
        return 0;
    if (!m_writeBody)
        return bytes;
    const size_t written = std::fwrite(data, 1, bytes, m_file);
    if (written != bytes && !m_writeFailed) {
        m_writeFailed = true;
        m_writeErrno = errno;
    }
    return written;
}

void FileDownloader::storeValidator()
{
    // A weak tag may not ask for a part.
    QByteArray value = headerValue(m_curl, "ETag");
    if (value.isEmpty() || value.startsWith("W/"))
        value = headerValue(m_curl, "Last-Modified");
    const QString path = validatorPath(m_tmp);
    if (value.isEmpty()) {
        QFile::remove(path);
        return;
    }
    // Written aside and renamed into place, never through a link in the
    // download folder.
    if (!asidefile::write(QFile::encodeName(path).toStdString(), (value + '\n').toStdString())) {
        // Without it the next try starts from zero unless a checksum judges the result.
        QFile::remove(path);
    }
}

int FileDownloader::progress(void *self, qint64 total, qint64 received, qint64, qint64)
{
    return static_cast<FileDownloader *>(self)->onProgress(total, received);
}

int FileDownloader::onProgress(qint64 total, qint64 received)
{
    const qint64 at = now();
    if (double(received) > m_lastBytes) {
        m_lastBytes = double(received);
        m_lastProgressTime = at;
    }
    if (at - m_lastProgressTime > times().stallMs) {
        qCWarning(lcFileDownloader, "Aborted stalled download.");
        qCDebug(lcFileDownloader, "Downloaded %.2f kiB of %.2f kiB before aborting", double(received) / 1024,
                double(total) / 1024);
        return 1;
    }
    // A thread asked to stop ends its transfer; the partial file stays.
    if (QThread::currentThread()->isInterruptionRequested())
        return 1;
    const qint64 cap = m_pendingCap.exchange(-1);
    if (cap >= 0)
        applyCap(cap);

    if (at - m_lastReportTime > times().reportMs || (total > 0 && received == total)) {
        m_lastReportTime = at;
        if (m_downloadId >= 0)
            if (DownloadInfo *list = DownloadInfo::instance(nullptr))
                list->setProgress(m_downloadId, received, total);
    }
    if (m_freeSpaceState == 0 && total > 0) {
        m_freeSpaceState = 1;
        if (!snap() && freeMb(m_target) - (total - received) / 1048576 < freeSpaceReserveMb) {
            m_freeSpaceState = -1;
            return 1;
        }
    } else if (m_freeSpaceState == 0 && m_writeBody && received - m_spaceCheckedAt >= freeSpaceCheckBytes) {
        // No length announced: the reserve is judged by what the volume has left as the data comes.
        // An error page is never written, so it takes nothing, and the partial file it would remove
        // is an earlier try's.
        m_spaceCheckedAt = received;
        if (!snap() && freeMb(m_target) < freeSpaceReserveMb) {
            m_freeSpaceState = -1;
            m_volumeFilled = true;
            return 1;
        }
    }
    if (at - m_lastHeartbeatTime <= times().heartbeatMs)
        return 0;
    m_lastHeartbeatTime = at;
    sendAlive();
    qCDebug(lcFileDownloader, "Downloaded %.2f kiB of %.2f kiB", double(received) / 1024, double(total) / 1024);
    const int limit = m_settings ? m_settings->getDownloadLimit() : 0;
    if (limit != m_currentLimit) {
        if (verbose())
            qCInfo(lcFileDownloader, "Applying new download limit to running download. Old limit %ld, new limit %ld.",
                   long(m_currentLimit), long(limit));
        m_currentLimit = limit;
        if (limit == -1) {
            qCWarning(lcFileDownloader, "Canceling running download due to download limit changed to -1");
            return 1;
        }
        applyCap(capFor(limit, DownloadRefCounter::instance()->count()));
    }
    return 0;
}

void FileDownloader::applyCap(qint64 cap)
{
    curl_easy_setopt(m_curl, CURLOPT_MAX_RECV_SPEED_LARGE, curl_off_t(cap));
    m_appliedCap = cap;
}

void FileDownloader::concurrentDownloadsChanged(int count)
{
    const int shares = count <= 0 ? 1 : count;
    if (m_running)
        qCDebug(lcFileDownloader, "A new parallel download has been added (now %d), changing limit immediately.",
                shares);
    const int limit = m_settings ? m_settings->getDownloadLimit() : 0;
    if (m_running && verbose())
        qCInfo(lcFileDownloader, "Applying new download limit to running download. Old limit %ld, new limit %ld.",
               long(m_currentLimit.load()), long(limit));
    m_currentLimit = limit;
    m_pendingCap = capFor(limit, shares);
}
