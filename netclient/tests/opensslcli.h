#pragma once

#include <QByteArray>
#include <QProcess>
#include <QStringList>

// The openssl command line as the independent side of the key tests.
struct OpensslRun {
    int exitCode = -1;
    QByteArray output;
};

inline OpensslRun openssl(const QStringList &arguments, const QByteArray &input = QByteArray())
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("openssl"), arguments);
    if (!process.waitForStarted())
        return {};
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(30000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAll()};
}

// The modulus as `openssl rsa -noout -modulus` prints it, turned into bytes.
inline QByteArray opensslModulus(const QString &keyFile)
{
    const OpensslRun run = openssl({QStringLiteral("rsa"), QStringLiteral("-noout"), QStringLiteral("-modulus"),
                                    QStringLiteral("-in"), keyFile});
    const QByteArray line = run.output.trimmed();
    return line.startsWith("Modulus=") ? QByteArray::fromHex(line.mid(8)) : QByteArray();
}

// Whether `signature` is a SHA-512 PKCS#1 v1.5 signature of `data` by the key in keyFile.
inline bool opensslVerifies(const QString &folder, const QString &keyFile, const QByteArray &data,
                            const QByteArray &signature)
{
    const QString pub = folder + QStringLiteral("/pub.pem");
    const QString sig = folder + QStringLiteral("/sig.bin");
    const QString dat = folder + QStringLiteral("/data.bin");
    if (openssl({QStringLiteral("rsa"), QStringLiteral("-in"), keyFile, QStringLiteral("-pubout"),
                 QStringLiteral("-out"), pub}).exitCode != 0)
        return false;
    QFile s(sig), d(dat);
    if (!s.open(QIODevice::WriteOnly) || s.write(signature) != signature.size() || !d.open(QIODevice::WriteOnly)
        || d.write(data) != data.size())
        return false;
    s.close();
    d.close();
    const OpensslRun run = openssl({QStringLiteral("dgst"), QStringLiteral("-sha512"), QStringLiteral("-verify"), pub,
                                    QStringLiteral("-signature"), sig, dat});
    return run.exitCode == 0 && run.output.contains("Verified OK");
}
