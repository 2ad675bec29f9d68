// Coverage-guided fuzzing of the request parsing the adapter does itself:
// path decoding and parameter splitting. Built by clang only, run by hand:
//   fuzz_httprequest -max_total_time=300
#include "http/httprequest.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    QByteArray path;
    if (HttpRequest::decodePath(input, &path)) {
        // A decoded path never holds a NUL and is never longer than its source.
        if (path.contains('\0') || path.size() > input.size())
            std::abort();
    }
    const auto parameters = HttpRequest::parseParameters(input);
    for (const auto &parameter : parameters) {
        if (parameter.first.size() + parameter.second.size() > input.size())
            std::abort();
    }
    return 0;
}
