#pragma once

#include "downlink/timedworker.h"

#include <QList>
#include <QLoggingCategory>
#include <QStringList>

Q_DECLARE_LOGGING_CATEGORY(lcSupportedFeatures)

// The server actions this agent carries out, by the server's numbers.
enum class SupportedFeature : int {
    Umi = 0,
    Udc = 1,
    ConfigurationSettings = 2,
    Screenshot = 3,
    Reboot = 4,
    Cleanup = 5,
    ForceSendStatus = 6,
    PreviewSpot = 7,
    ChangeBoxId = 8,
    DownloadThumbnail = 9,
    ScreenConfigs = 10,
};

// Tells the server once per process which actions the agent supports
// (servers from 11 on), every 30 s until the server took the list. The
// clean-up is announced only when CLEANUP_ENABLED is set at the first run.
// Online only, on the worker thread.
class SupportedFeaturesWorker : public TimedWorker
{
    Q_OBJECT

public:
    static constexpr int intervalSeconds = 30;

    explicit SupportedFeaturesWorker(QObject *parent = nullptr);
    ~SupportedFeaturesWorker() override;

    // The server's names of the enabled features, in announcement order.
    QStringList getEnabledFeatureStrings() const;

public slots:
    void run() override;

private:
    bool m_done = false;
    QList<SupportedFeature> m_enabledFeatures;
};
