/*
 * Loads a hardware-support library, resolves its five C functions and passes it the directory it
 * was loaded from. loadAddonImplementation has to succeed before the function pointers are of use;
 * the two text getters can be called earlier and then return their fallbacks. setup_hw_support is
 * only resolved here, not called.
 */
#include "shell/hwsupportplugin.h"

#include <QLibrary>

Q_LOGGING_CATEGORY(lcHwSupport, "plugins.hwsupport")

HWSupportPlugin::HWSupportPlugin(QObject *parent, const QString &componentName, const QString &path,
                                 const QString &subType, int abi)
    : LibraryAddon(parent, componentName, path, subType, abi)
{
    qCDebug(lcHwSupport) << "HWSupportPlugin::HWSupportPlugin(), abi:" << abi;
    qCDebug(lcHwSupport) << "HWSupportPlugin::HWSupportPlugin()";
}

bool HWSupportPlugin::loadAddonImplementation()
{
    QLibrary *lib = library();
    if (!lib || !lib->load()) {
        qCWarning(lcHwSupport, "Failed to load HW support addon.");
        return false;
    }
    // Kept as a plain address, since here it is only logged and tested for presence.
    m_isHwCovered = reinterpret_cast<void *>(lib->resolve("is_hw_covered"));
    m_setup = reinterpret_cast<SetupFunction>(lib->resolve("setup_hw_support"));
    m_setAddonPath = reinterpret_cast<PathFunction>(lib->resolve("set_addon_path"));
    m_display = reinterpret_cast<TextFunction>(lib->resolve("get_prefered_av_display"));
    m_copyMode = reinterpret_cast<TextFunction>(lib->resolve("get_prefered_av_copymode"));
    qCDebug(lcHwSupport) << "is_hw_covered:" << m_isHwCovered;
    qCDebug(lcHwSupport, "HWSupportPlugin::loadAddonImplementation() done: %d %d %d", m_isHwCovered ? 1 : 0,
            m_setup ? 1 : 0, m_setAddonPath ? 1 : 0);
    if (!m_isHwCovered || !m_setup || !m_setAddonPath || !m_display || !m_copyMode)
        return false;
    const QString directory = libraryDirectory();
    qCDebug(lcHwSupport) << "setting addon path for hwsupport to " << directory;
    // The UTF-8 buffer is a temporary that lives until this call returns.
    m_setAddonPath(directory.toUtf8().constData());
    return true;
}

QString HWSupportPlugin::getPreferedAVDisplay() const
{
    if (!m_display)
        return QString();
    const char *text = m_display();
    return QString::fromLatin1(text ? text : "");
}

// The fallback applies only while the function is unresolved; a null text from the library gives
// an empty string instead.
QString HWSupportPlugin::getPreferedAVCopyMode() const
{
    if (!m_copyMode)
        return QStringLiteral("OptimizedCopy");
    const char *text = m_copyMode();
    return QString::fromLatin1(text ? text : "");
}
