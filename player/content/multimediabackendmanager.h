#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class MultimediaBackend;

// Decides once per process which engine plays audio and video and owns its
// one backend object. A type is available only when its QML module is
// installed in one of the QML import paths (Debian has Qt Multimedia only);
// OV_PLAYER_MULTIMEDIA "0" makes none available. A requested backend that is
// not available falls back to Qt Multimedia, with a warning. GUI thread only;
// also a creatable QML type, so that QML can name the enumeration.
class MultimediaBackendManager : public QObject
{
    Q_OBJECT

public:
    enum MMBackendType {
        Unknown = -1,
        QtMultimedia = 0,
        LibVLC = 1,
        QtAV = 2,
        QtGST = 3,
        PlatformDefault = 0,
    };
    Q_ENUM(MMBackendType)

    // name: the setting MULTIMEDIA_BACKEND (compared ignoring case).
    explicit MultimediaBackendManager(const QString &name = QString(), QObject *parent = nullptr);
    ~MultimediaBackendManager() override;

    static MultimediaBackendManager *instance();

    // In the order QtAV, QtMultimedia, QtGST: those whose QML module has a
    // qmldir below one of the import paths; none when multimediaEnvironment
    // is "0" (null: unset).
    static QList<MMBackendType> availableTypes(const QString &multimediaEnvironment, const QStringList &importPaths);
    static MMBackendType chooseType(const QList<MMBackendType> &available, const QString &name);
    // The engine's import paths: QML2_IMPORT_PATH, then Qt's own.
    static QStringList qmlImportPaths();

    Q_INVOKABLE MMBackendType getBackendType() const { return m_type; }

    // Created on the first call: a QtBackend for QtMultimedia, a QtAVBackend
    // for QtAV, none otherwise. Owned by the manager.
    MultimediaBackend *getBackend();

private:
    MMBackendType m_type = Unknown;
    MultimediaBackend *m_backend = nullptr;
};
