#pragma once

#include "content/multimediabackend.h"

// Qt Multimedia (over GStreamer) as the media backend; its name is empty.
class QtBackend : public MultimediaBackend
{
    Q_OBJECT

public:
    explicit QtBackend(QObject *parent = nullptr);
    ~QtBackend() override;

    bool initialize() override;
};
