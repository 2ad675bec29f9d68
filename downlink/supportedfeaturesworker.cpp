/*
 * Announces the supported actions to the server and stops once that is settled. A run first needs
 * a known server version: an unknown one leaves everything to the next run, one below 11 ends the
 * matter without an announcement. The list of features is built once and kept, so a failed commit
 * is repeated with the same names. The commit's result decides whether later runs return at once.
 */
#include "downlink/supportedfeaturesworker.h"

#include "downlink/communicationutil.h"
#include "downlink/dlnetclient.h"
#include "downlink/downlinkconfig.h"
#include "settings/settingkeys.h"

#include <QHash>

Q_LOGGING_CATEGORY(lcSupportedFeatures, "worker.supportedfeatures")

namespace {

// Keyed by the enum's number. The table is built on first use and lives until the program ends, so
// a reference can be handed out.
const QHash<int, QString> &featureNames()
{
    static const QHash<int, QString> names = {
        {int(SupportedFeature::Umi), QStringLiteral("Umi")},
        {int(SupportedFeature::Udc), QStringLiteral("Udc")},
        {int(SupportedFeature::ConfigurationSettings), QStringLiteral("ConfigurationSettings")},
        {int(SupportedFeature::Screenshot), QStringLiteral("Screenshot")},
        {int(SupportedFeature::Reboot), QStringLiteral("Reboot")},
        {int(SupportedFeature::Cleanup), QStringLiteral("Cleanup")},
        {int(SupportedFeature::ForceSendStatus), QStringLiteral("ForceSendStatus")},
        {int(SupportedFeature::PreviewSpot), QStringLiteral("PreviewSpot")},
        {int(SupportedFeature::ChangeBoxId), QStringLiteral("ChangeBoxId")},
        {int(SupportedFeature::DownloadThumbnail), QStringLiteral("DownloadThumbnail")},
        {int(SupportedFeature::ScreenConfigs), QStringLiteral("ScreenConfigs")},
    };
    return names;
}

// What the agent announces, in this order.
const QList<SupportedFeature> &announcedFeatures()
{
    static const QList<SupportedFeature> features = {
        SupportedFeature::Udc,           SupportedFeature::ConfigurationSettings, SupportedFeature::Screenshot,
        SupportedFeature::Reboot,        SupportedFeature::Cleanup,               SupportedFeature::ForceSendStatus,
        SupportedFeature::ChangeBoxId,   SupportedFeature::DownloadThumbnail,     SupportedFeature::ScreenConfigs,
    };
    return features;
}

} // namespace

SupportedFeaturesWorker::SupportedFeaturesWorker(QObject *parent) : TimedWorker(parent, intervalSeconds, true)
{
    useFixedInterval();
}

SupportedFeaturesWorker::~SupportedFeaturesWorker() = default;

QStringList SupportedFeaturesWorker::getEnabledFeatureStrings() const
{
    QStringList names;
    for (const SupportedFeature feature : m_enabledFeatures) {
        const auto it = featureNames().constFind(int(feature));
        // A feature without a name is left out with a warning, so a new enum value needs an entry
        // in the table before it can be announced.
        if (it == featureNames().cend()) {
            qCWarning(lcSupportedFeatures, "%s: Unmapped feature string for feature %d", "getEnabledFeatureStrings",
                      int(feature));
            continue;
        }
        names << *it;
    }
    return names;
}

void SupportedFeaturesWorker::run()
{
    if (m_done)
        return;
    // A server that did not answer may still be new enough: ask again next time.
    if (!CommunicationUtil::serverVersionKnown(client()))
        return;
    if (!CommunicationUtil::serverVersionAtLeast(client(), ServerVersion{11, -1, -1, -1})) {
        qCWarning(lcSupportedFeatures, "SupportedFeaturesWorker: Server version requirement not met");
        // Too old is final for this process: later runs return at once.
        m_done = true;
        return;
    }
    // Filled by the first run that gets this far; a retry keeps that choice even if
    // CLEANUP_ENABLED has changed meanwhile.
    if (m_enabledFeatures.isEmpty()) {
        const bool cleanup = DownlinkConfig::instance()->getBool(CLEANUP_ENABLED);
        for (const SupportedFeature feature : announcedFeatures()) {
            if (feature != SupportedFeature::Cleanup || cleanup)
                m_enabledFeatures << feature;
        }
    }
    m_done = client()->commitSupportedFeatures(getEnabledFeatureStrings());
}
