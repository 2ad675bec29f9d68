#pragma once

#include "content/multimediabackend.h"

// Qt Multimedia (over GStreamer) as the media backend, named in the start-up
// lines.
class QtBackend : public MultimediaBackend
{
    Q_OBJECT

public:
    explicit QtBackend(QObject *parent = nullptr);
    ~QtBackend() override;

    bool initialize() override;
    QString name() override;
};
