#pragma once

#include <QString>
#include <QTemporaryDir>

namespace ov::test {

// A fresh, empty box for one test process: a temporary folder that is set as
// ORVANTA_PATH_PREFIX before anything reads the paths. Child processes inherit
// the variable and so live in the same box. Removed when the test ends.
class BoxRoot
{
public:
    BoxRoot();

    QString prefix() const { return m_dir.path(); }
    // The install and data roots inside the box (the prefix plus the roots).
    QString installRoot() const;
    QString dataRoot() const;

    // Makes the install root and the folders between it and the prefix as an
    // installation leaves them: 0755, whatever the umask. Root's programs
    // take programs and command files only from below folders that neither
    // group nor others can write. False when a folder could not be made so.
    bool makeInstallRoot() const;

private:
    QTemporaryDir m_dir;
};

// Makes folder and every folder between it and top (which must lie above it)
// 0755 whatever the umask, as an installation leaves a program's folders: root
// runs nothing from below a folder that group or others can write.
bool makeInstalledFolder(const QString &top, const QString &folder);

// The box root of the running test process (set up by OV_TEST_MAIN).
BoxRoot &boxRoot();

} // namespace ov::test
