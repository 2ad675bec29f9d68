// libFuzzer target: arbitrary bytes through KDSoap's message parser into the reader of a reply
// chosen by the first byte. Built with clang when it is present; CI runs it for a bounded time.
#include "headendtypes.h"

#include <KDSoapClient/KDSoapMessage.h>
#include <QByteArray>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>

// KDSoap's own reader of SOAP envelopes is not a public class of the library; its symbols are
// exported by Debian's libkdsoap 1.9. The padding stands in for members this declaration does not know.
class KDSoapMessageReader
{
public:
    enum XmlError { NoError = 0, ParseError, PrematureEndOfDocumentError };
    KDSoapMessageReader();
    XmlError xmlToMessage(const QByteArray &data, KDSoapMessage *pParsedMessage, QString *pMessageNamespace,
                          KDSoapHeaders *pRequestHeaders, KDSoap::SoapVersion soapVersion) const;

private:
    alignas(16) char m_padding[256];
};

namespace {

template <typename T>
void readAs(const KDSoapMessage &message)
{
    T value;
    value.deserialize(message);
    (void)value.serialize(QStringLiteral("again"));
}

using Reader = void (*)(const KDSoapMessage &);
const Reader kReaders[] = {
    readAs<TNS__GetContentfilesResponse>,  readAs<TNS__GetUdcChangedDataResponse>,
    readAs<TNS__GetPlayerDetailsResponse>, readAs<TNS__CommitFilesResponse>,
    readAs<TNS__SendSpotPlayTimesResponse>, readAs<TNS__GetHolidaylistResponse>,
    readAs<TNS__GetActionListV2Response>,  readAs<TNS__GetConfigurationSettingListResponse>,
    readAs<TNS__GetUpdatesResponse>,       readAs<TNS__InitBoxWithResultResponse>,
    readAs<TNS__GetScreenConfigsResponse>, readAs<TNS__GetPlayTimesResponse>,
    readAs<TNS__GetLastKnownLogsResponse>, readAs<TNS__GetUdcElementsResponse>,
    readAs<TNS__GetUdcCategoriesResponse>, readAs<TNS__GetUdcChangedDataMultipleResponse>,
};

void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool silenced = (qInstallMessageHandler(quiet), true);
    (void)silenced;
    if (size < 1)
        return 0;
    const QByteArray xml(reinterpret_cast<const char *>(data + 1), int(size - 1));
    KDSoapMessage message;
    QString ns;
    KDSoapHeaders headers;
    KDSoapMessageReader reader;
    reader.xmlToMessage(xml, &message, &ns, &headers, KDSoap::SOAP1_2);
    kReaders[data[0] % (sizeof(kReaders) / sizeof(kReaders[0]))](message);
    return 0;
}
