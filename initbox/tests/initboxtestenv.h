#pragma once

#include "testsupport/boxroot.h"
#include "testsupport/privatebus.h"
#include "testsupport/xvfbdisplay.h"

#include "base/paths.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>
#include <QString>

#include <cstdio>
#include <memory>

// What every in-process test of the wizard stands on: a box root, a private
// bus (before anything touches the session bus) and an X server of its own
// with one 1280x1024 screen, made the platform of the application that the
// caller creates next.
struct InitBoxTestEnv
{
    InitBoxTestEnv()
    {
        ov::test::boxRoot();
        bus = std::make_unique<ov::test::PrivateBus>();
        display = std::make_unique<ov::test::XvfbDisplay>();
        if (!bus->isRunning() || !display->isRunning())
            std::fprintf(stderr, "test environment: %s %s\n", qUtf8Printable(bus->errorString()),
                         qUtf8Printable(display->errorString()));
        qputenv("DISPLAY", display->display().toLocal8Bit());
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("xcb"));
    }

    bool isRunning() const { return bus->isRunning() && display->isRunning(); }

    // "value|synced" of a row of the settings database, read on a connection
    // of its own; empty when there is no such row.
    static QString settingRow(const QString &module, const QString &key)
    {
        QString result;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("reader"));
            db.setDatabaseName(QString::fromStdString(paths::getDatabaseFile("config")));
            if (db.open()) {
                QSqlQuery query(db);
                query.prepare(QStringLiteral("SELECT value, synced FROM settings WHERE moduleKey = ? AND key = ?"));
                query.addBindValue(module);
                query.addBindValue(key);
                if (query.exec() && query.next())
                    result = query.value(0).toString() + QLatin1Char('|') + query.value(1).toString();
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("reader"));
        return result;
    }

    std::unique_ptr<ov::test::PrivateBus> bus;
    std::unique_ptr<ov::test::XvfbDisplay> display;
};
