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

bool FakePrograms::add(const QString &name, const QString &body)
{
    QFile file(path(name));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write("#!/bin/sh\n" + body.toUtf8() + "\n");
    file.close();
    return file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                               | QFile::ExeGroup);
}
