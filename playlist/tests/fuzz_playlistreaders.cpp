#include "readerfeed.h"
#include "testsupport/boxroot.h"

#include <QCoreApplication>

#include <cstdint>
#include <cstdlib>

// libFuzzer entry: the readers must survive any bytes; a broken promise
// (a null object claiming to be valid) is reported as a crash.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    ov::test::boxRoot(); // writes only below a temporary box root
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!feedReaders(QByteArray(reinterpret_cast<const char *>(data), int(size))))
        std::abort();
    return 0;
}
