/*
 * Puts a temporary folder of shell scripts on PATH and reads back what the fake nft wrote there.
 * PATH belongs to the whole process, so objects whose lifetimes overlap must be destroyed in
 * reverse order: each one restores the value it found.
 */
#include "testsupport/fakeprograms.h"

#include <QFile>

FakePrograms::FakePrograms(bool onlyFakes)
    : m_savedPath(qgetenv("PATH"))
{
    const QByteArray folder = QFile::encodeName(m_dir.path());
    qputenv("PATH", onlyFakes ? folder : folder + ':' + m_savedPath);
}

FakePrograms::~FakePrograms()
{
    qputenv("PATH", m_savedPath);
}

QString FakePrograms::path(const QString &name) const
{
    return m_dir.filePath(name);
}

// Adding a name again replaces the earlier script, since opening for writing empties the file.
bool FakePrograms::add(const QString &name, const QString &body)
{
    QFile file(path(name));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write("#!/bin/sh\n" + body.toUtf8() + "\n");
    // Linux refuses to execute a file that is still open for writing, so it is closed before
    // anything can run it.
    file.close();
    return file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                               | QFile::ExeGroup);
}

namespace {

// A file that can't be opened gives an empty list, as before the first nft call; blank lines are
// dropped.
QStringList lines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

bool FakePrograms::addFakeNft()
{
    QFile script(QStringLiteral(OV_FAKE_NFT_SCRIPT));
    if (!script.open(QIODevice::ReadOnly) || !add(QStringLiteral("nft"), QString::fromUtf8(script.readAll())))
        return false;
    // Both paths lie in the temporary folder, the same ones nftCalls() and nftRules() read.
    qputenv("NFT_LOG", QFile::encodeName(path(QStringLiteral("calls.log"))));
    qputenv("NFT_STATE", QFile::encodeName(path(QStringLiteral("rules"))));
    return true;
}

QStringList FakePrograms::nftCalls() const
{
    return lines(path(QStringLiteral("calls.log")));
}

QStringList FakePrograms::nftRules() const
{
    return lines(path(QStringLiteral("rules")));
}
