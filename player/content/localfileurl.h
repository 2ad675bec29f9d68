#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

// File URLs of local content for the QML items, as the QML singleton
// LocalFileUrl: names with "#", "?" or "%" stay names, which text put after
// "file://" would turn into a fragment, a query or an escape.
class LocalFileUrl : public QObject
{
    Q_OBJECT

public:
    explicit LocalFileUrl(QObject *parent = nullptr);
    ~LocalFileUrl() override;

    Q_INVOKABLE QUrl fromPath(const QString &path) const;
};
