#pragma once

#include "settings/config.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcScreenControllerConfig)

// The display controller's settings (module key "ScreenController"). Screen 1
// reads the plain keys, every other screen the key with "_2" appended: there
// are no keys of a third screen.
//
// Created by main through instance() before the jobs threads exist; they read
// it through instance() too (each thread its own store connection), under the
// settings' own lock.
class ScreenControllerConfig : public Config
{
    Q_OBJECT
public:
    ScreenControllerConfig();

    static ScreenControllerConfig *instance();

    // The key that holds the setting of that screen.
    static QString screenKey(const QString &key, int screenNumber);
    QString screenString(const QString &key, int screenNumber);
    int screenInt(const QString &key, int screenNumber);

protected:
    void loadDefaults() override;
};
