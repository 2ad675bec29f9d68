#pragma once

#include <QObject>
#include <QString>

// Whether the player may share its interfaces (spot parameters in the URL,
// play commands, the web channel) with the page at a URL. Local pages may:
// qrc:, file: with an empty or local host, and http(s) on localhost or
// 127.0.0.1; other http(s) pages only while EXPOSE_WEBSITE_INTERFACES is on
// (read on every call); every other scheme (data:, blob:, ftp: ...) never,
// since a remote page can navigate to those. A creatable QML type; GUI thread.
class ExposeIfaceDecision : public QObject
{
    Q_OBJECT

public:
    explicit ExposeIfaceDecision(QObject *parent = nullptr);
    ~ExposeIfaceDecision() override;

public slots:
    bool canExposeInterfaces(const QString &url);
};
