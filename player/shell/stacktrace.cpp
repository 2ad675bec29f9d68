#include "shell/stacktrace.h"

#include "platform/crashtrace_linux.h"
#include "runtime/shutdownhelper.h"

#include <cxxabi.h>
#include <dlfcn.h>

#include <cstdlib>
#include <string>

namespace {

// The demangled name of the function at address, its mangled name when it
// does not demangle, "??" when the dynamic symbols do not name it; cut to
// 255 characters.
std::string symbolName(void *address, void **symbolAddress)
{
    Dl_info info{};
    *symbolAddress = address;
    std::string name = "??";
    if (dladdr(address, &info) && info.dli_sname) {
        *symbolAddress = info.dli_saddr;
        int status = -1;
        char *demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
        name = status == 0 && demangled ? demangled : info.dli_sname;
        std::free(demangled);
    }
    if (name.size() > 255)
        name.resize(255);
    return name;
}

} // namespace

void logStackTrace()
{
    void *frames[100];
    const int count = crashtrace::capture(frames, 100);
    for (int i = 0; i < count; ++i) {
        void *address = nullptr;
        const std::string name = symbolName(frames[i], &address);
        qCCritical(lcStackTracer, "%i: %s - 0x%llX", count - i - 1, name.c_str(),
                   static_cast<unsigned long long>(reinterpret_cast<quintptr>(address)));
    }
}
