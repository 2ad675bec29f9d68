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

private:
    QTemporaryDir m_dir;
};

// The box root of the running test process (set up by OV_TEST_MAIN).
BoxRoot &boxRoot();

} // namespace ov::test
