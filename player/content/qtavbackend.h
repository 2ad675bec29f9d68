#pragma once

#include "content/multimediabackend.h"

// QtAV as the media backend, chosen only where its QML module is installed.
class QtAVBackend : public MultimediaBackend
{
    Q_OBJECT

public:
    explicit QtAVBackend(QObject *parent = nullptr);
    ~QtAVBackend() override;

    bool initialize() override;
    QString name() override;
};
