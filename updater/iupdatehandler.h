#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>

// The installer engine's view of a package: a zip file or an unpacked folder
// with "manifest.json" at its root. Errors are reported through err() (with
// abort); progressChanged() tells that extraction moved on. The base answers
// every call with failure; the two kinds override what they offer.
//
// An object belongs to the thread that runs the engine.
class IUpdateHandler : public QObject
{
    Q_OBJECT
public:
    IUpdateHandler(const QString &sourcePath, QObject *parent);
    ~IUpdateHandler() override;

    QString sourcePath() const { return m_sourcePath; }

    virtual bool open();
    virtual QByteArray readManifest();
    virtual qint64 contentSize(const QString &directory);
    virtual qint64 totalSize();
    virtual bool containsDirectory(const QString &directory);
    virtual bool extractDirectory(const QString &directory, const QString &target);
    virtual bool createSymlinks();
    // Asked during an extraction; true ends it (a zip's before each entry).
    virtual void setStopCheck(std::function<bool()> check);

    static QString manifestName() { return QStringLiteral("manifest.json"); }

signals:
    void err(const QString &errMsg, bool abortUpdate);
    void progressChanged();

private:
    QString m_sourcePath;
};
