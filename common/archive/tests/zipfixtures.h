/*
 * Supplies the archives that the zip tests extract and the helpers that read the results back.
 * ZipFixtures runs the Python script into a temporary folder when constructed; callers check
 * isValid before they use path, and the archives go when the object does.
 */
#pragma once

#include "testsupport/subprocess.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

// The crafted archives of make_zips.py, written once per test process.
class ZipFixtures
{
public:
    ZipFixtures()
    {
        const ov::test::ProcessResult made = ov::test::runProgram(
                QStringLiteral("python3"), {QStringLiteral(OV_MAKE_ZIPS), m_dir.path()});
        m_ok = made.exitCode == 0;
        if (!m_ok)
            qWarning("make_zips.py failed: %s", made.standardError.constData());
    }
    bool isValid() const { return m_dir.isValid() && m_ok; }
    QString path(const QString &name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
    bool m_ok = false;
};

// Every path below the folder, relative, sorted; links are listed, not
// followed.
inline QStringList treeOf(const QString &folder)
{
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries << QDir(folder).relativeFilePath(it.next());
    // The iterator promises no order, and the tests compare whole lists.
    entries.sort();
    return entries;
}

// Gives the same empty result for an empty file and for one that cannot be opened.
inline QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
