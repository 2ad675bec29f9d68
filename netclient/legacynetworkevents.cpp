/*
 * Folds four signals of Qt's network configuration manager into one changed() and wraps the call
 * that marks an access manager accessible.
 */
#include "netclient/legacynetworkevents.h"

// The bearer API has no replacement in Qt 5; its deprecation warnings are
// silenced in this file only.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

#include <QNetworkAccessManager>
#include <QNetworkConfigurationManager>

LegacyNetworkEvents::LegacyNetworkEvents(QObject *parent) : QObject(parent)
{
    auto *manager = new QNetworkConfigurationManager(this);
    // Signal-to-signal connections drop the arguments, as changed() takes none: a listener learns
    // that something happened, not what, and has to check for itself.
    connect(manager, &QNetworkConfigurationManager::configurationAdded, this, &LegacyNetworkEvents::changed);
    connect(manager, &QNetworkConfigurationManager::configurationChanged, this, &LegacyNetworkEvents::changed);
    connect(manager, &QNetworkConfigurationManager::configurationRemoved, this, &LegacyNetworkEvents::changed);
    connect(manager, &QNetworkConfigurationManager::onlineStateChanged, this, &LegacyNetworkEvents::changed);
}

void LegacyNetworkEvents::markAccessible(QNetworkAccessManager *manager)
{
    manager->setNetworkAccessible(QNetworkAccessManager::Accessible);
}
