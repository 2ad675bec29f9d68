// A hardware-support library for the tests. It hands the folder it was given
// by set_addon_path back as its preferred display, so a test can read it.
// Built twice: once with all five functions, once (OV_HW_WITHOUT_COPYMODE)
// without get_prefered_av_copymode.
#include <string>

namespace {

std::string addonPath;

} // namespace

#define OV_EXPORT extern "C" __attribute__((visibility("default")))

OV_EXPORT int is_hw_covered()
{
    return 1;
}

OV_EXPORT int setup_hw_support()
{
    return 7;
}

OV_EXPORT void set_addon_path(const char *path)
{
    addonPath = path ? path : "";
}

OV_EXPORT const char *get_prefered_av_display()
{
    return addonPath.c_str();
}

#ifndef OV_HW_WITHOUT_COPYMODE
OV_EXPORT const char *get_prefered_av_copymode()
{
    return "CopyBack";
}
#endif
