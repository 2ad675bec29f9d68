#include "addons/libraryaddon.h"

#include "addons/addonmetadata.h"

#include <QFileInfo>
#include <QLibrary>

LibraryAddon::LibraryAddon(QObject *parent, const QString &componentName, const QString &path,
                           const QString &subType, int abi)
    : Addon(Lib, parent, componentName, path, subType)
    , m_abi(abi)
{
    // The full name with its suffix: given without one, QLibrary would also
    // try "lib<name>.so" and the bare name, and could load another file.
    const QString libraryFile = path + QLatin1String(addonmetadata::librarySuffix);
    if (QFileInfo::exists(libraryFile) && QLibrary::isLibrary(libraryFile))
        m_library = new QLibrary(libraryFile, this);
}

QString LibraryAddon::libraryDirectory() const
{
    return QFileInfo(file()).absolutePath();
}
