/*
 * Gives a package reader's default answers: false, zero or an empty manifest, without emitting
 * err(), so a failure of the base is silent. A stop check handed to the base is dropped and never
 * called.
 */
#include "updater/iupdatehandler.h"

IUpdateHandler::IUpdateHandler(const QString &sourcePath, QObject *parent)
    : QObject(parent)
    , m_sourcePath(sourcePath)
{
}

IUpdateHandler::~IUpdateHandler() = default;

bool IUpdateHandler::open()
{
    return false;
}

QByteArray IUpdateHandler::readManifest()
{
    return QByteArray();
}

qint64 IUpdateHandler::contentSize(const QString &)
{
    return 0;
}

qint64 IUpdateHandler::totalSize()
{
    return 0;
}

bool IUpdateHandler::containsDirectory(const QString &)
{
    return false;
}

bool IUpdateHandler::extractDirectory(const QString &, const QString &)
{
    return false;
}

bool IUpdateHandler::createSymlinks()
{
    return false;
}

void IUpdateHandler::setStopCheck(std::function<bool()>) { }
