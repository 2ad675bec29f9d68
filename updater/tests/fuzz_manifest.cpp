// libFuzzer target over the manifest reader and the element check: any bytes
// end in a result and the engine's own texts, never a crash, and no element
// that passes the check names a path value that leaves its folder.
#include "updater/updaterworker.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>

#include <cstdint>
#include <cstdlib>

namespace {

class QuietWorker : public UpdaterWorker
{
public:
    QuietWorker()
        : UpdaterWorker(0, QString(), 0)
    {
    }

protected:
    void message(int, const QString &) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_manifest";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    QuietWorker worker;
    if (!worker.parseManifest(QByteArray(reinterpret_cast<const char *>(data), static_cast<int>(size))))
        return 0;
    for (const QJsonValue &value : worker.elements()) {
        const QJsonObject element = value.toObject();
        if (!worker.checkElement(element))
            continue;
        for (const char *key : {"Content", "RequiresTool"}) {
            if (element.contains(QLatin1String(key))
                && !UpdaterWorker::isPlainComponent(element.value(QLatin1String(key)).toString()))
                std::abort();
        }
    }
    return 0;
}
