#include "screentools/ddcmonitors.h"

#include <ddcutil_c_api.h>

#include <atomic>

namespace ddcmonitors {

namespace {

class LibDdcutilMonitors : public DdcMonitors
{
public:
    int count() override
    {
        DDCA_Display_Info_List *list = nullptr;
        if (ddca_get_display_info_list2(false, &list) != 0 || !list)
            return 0;
        const int found = list->ct;
        ddca_free_display_info_list(list);
        return found;
    }

    bool readFeature(int index, unsigned char code, int *value) override
    {
        return withDisplay(index, [&](DDCA_Display_Handle handle) {
            DDCA_Non_Table_Vcp_Value current{};
            if (ddca_get_non_table_vcp_value(handle, code, &current) != 0)
                return false;
            *value = (current.sh << 8) | current.sl;
            return true;
        });
    }

    bool writeFeature(int index, unsigned char code, int value) override
    {
        return withDisplay(index, [&](DDCA_Display_Handle handle) {
            return ddca_set_non_table_vcp_value(handle, code, static_cast<uint8_t>((value >> 8) & 0xff),
                                                static_cast<uint8_t>(value & 0xff))
                    == 0;
        });
    }

private:
    template <class Action>
    bool withDisplay(int index, Action action)
    {
        DDCA_Display_Info_List *list = nullptr;
        if (ddca_get_display_info_list2(false, &list) != 0 || !list)
            return false;
        bool result = false;
        if (index >= 0 && index < list->ct) {
            DDCA_Display_Handle handle = nullptr;
            if (ddca_open_display2(list->info[index].dref, false, &handle) == 0 && handle) {
                result = action(handle);
                ddca_close_display(handle);
            }
        }
        ddca_free_display_info_list(list);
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
