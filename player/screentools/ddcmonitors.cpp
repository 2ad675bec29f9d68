#include "screentools/ddcmonitors.h"

#include <ddcutil_c_api.h>

#include <atomic>
#include <cstdio>
#include <dlfcn.h>
#include <unistd.h>

namespace ddcmonitors {

namespace {

// libddcutil announces what it misses (no DRM cards, no I2C devices) on
// standard output as soon as it is loaded. Linked into a program, that
// happens before main and spoils every output a caller compares, the
// version of -c above all. So the library is loaded on the first DDC/CI
// call, with standard output pointed at standard error meanwhile, and its
// later messages go to standard error as well.
class DdcutilLibrary
{
public:
    static DdcutilLibrary *get()
    {
        static DdcutilLibrary library;
        if (!library.m_handle)
            return nullptr;
        library.m_setFout(stderr);
        return &library;
    }

    decltype(&ddca_get_display_info_list2) getDisplayInfoList = nullptr;
    decltype(&ddca_free_display_info_list) freeDisplayInfoList = nullptr;
    decltype(&ddca_open_display2) openDisplay = nullptr;
    decltype(&ddca_close_display) closeDisplay = nullptr;
    decltype(&ddca_get_non_table_vcp_value) getNonTableVcpValue = nullptr;
    decltype(&ddca_set_non_table_vcp_value) setNonTableVcpValue = nullptr;

private:
    DdcutilLibrary()
    {
        std::fflush(stdout);
        const int savedOutput = ::dup(STDOUT_FILENO);
        if (savedOutput >= 0)
            ::dup2(STDERR_FILENO, STDOUT_FILENO);
        void *handle = ::dlopen(OV_DDCUTIL_SONAME, RTLD_NOW | RTLD_LOCAL);
        std::fflush(stdout);
        if (savedOutput >= 0) {
            ::dup2(savedOutput, STDOUT_FILENO);
            ::close(savedOutput);
        }
        if (!handle)
            return;
        if (resolve(handle, "ddca_set_fout", &m_setFout)
            && resolve(handle, "ddca_get_display_info_list2", &getDisplayInfoList)
            && resolve(handle, "ddca_free_display_info_list", &freeDisplayInfoList)
            && resolve(handle, "ddca_open_display2", &openDisplay)
            && resolve(handle, "ddca_close_display", &closeDisplay)
            && resolve(handle, "ddca_get_non_table_vcp_value", &getNonTableVcpValue)
            && resolve(handle, "ddca_set_non_table_vcp_value", &setNonTableVcpValue))
            m_handle = handle;
        // A library without the functions stays loaded: unloading code
        // that registered its own start-up and exit handlers is not safe.
    }

    template <class Function>
    static bool resolve(void *handle, const char *name, Function *function)
    {
        *function = reinterpret_cast<Function>(::dlsym(handle, name));
        return *function != nullptr;
    }

    void *m_handle = nullptr;
    decltype(&ddca_set_fout) m_setFout = nullptr;
};

class LibDdcutilMonitors : public DdcMonitors
{
public:
    int count() override
    {
        DdcutilLibrary *ddc = DdcutilLibrary::get();
        DDCA_Display_Info_List *list = nullptr;
        if (!ddc || ddc->getDisplayInfoList(false, &list) != 0 || !list)
            return 0;
        const int found = list->ct;
        ddc->freeDisplayInfoList(list);
        return found;
    }

    bool readFeature(int index, unsigned char code, int *value) override
    {
        return withDisplay(index, [&](DdcutilLibrary *ddc, DDCA_Display_Handle handle) {
            DDCA_Non_Table_Vcp_Value current{};
            if (ddc->getNonTableVcpValue(handle, code, &current) != 0)
                return false;
            *value = (current.sh << 8) | current.sl;
            return true;
        });
    }

    bool writeFeature(int index, unsigned char code, int value) override
    {
        return withDisplay(index, [&](DdcutilLibrary *ddc, DDCA_Display_Handle handle) {
            return ddc->setNonTableVcpValue(handle, code, static_cast<uint8_t>((value >> 8) & 0xff),
                                            static_cast<uint8_t>(value & 0xff))
                    == 0;
        });
    }

private:
    template <class Action>
    bool withDisplay(int index, Action action)
    {
        DdcutilLibrary *ddc = DdcutilLibrary::get();
        DDCA_Display_Info_List *list = nullptr;
        if (!ddc || ddc->getDisplayInfoList(false, &list) != 0 || !list)
            return false;
        bool result = false;
        if (index >= 0 && index < list->ct) {
            DDCA_Display_Handle handle = nullptr;
            if (ddc->openDisplay(list->info[index].dref, false, &handle) == 0 && handle) {
                result = action(ddc, handle);
                ddc->closeDisplay(handle);
            }
        }
        ddc->freeDisplayInfoList(list);
        return result;
    }
};

LibDdcutilMonitors realMonitors;
std::atomic<DdcMonitors *> replacement{nullptr};

} // namespace

DdcMonitors &current()
{
    DdcMonitors *monitors = replacement.load();
    return monitors ? *monitors : realMonitors;
}

void setForTesting(DdcMonitors *monitors)
{
    replacement.store(monitors);
}

} // namespace ddcmonitors
